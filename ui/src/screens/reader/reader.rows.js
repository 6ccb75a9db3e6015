// Texts of the news reader.
export default {
  exact: {
    'Текст — из официальной ленты Mojang (на английском).': 'The text comes from the official Mojang feed.',
    'Загружаю патчноуты…': 'Loading the patch notes…',
    'Не удалось загрузить: ': 'Could not load: ',
  },
  patterns: [
    ['Не удалось загрузить: {1}', 'Could not load: {1}'],
  ],
};
