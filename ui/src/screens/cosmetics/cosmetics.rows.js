// Texts of the cosmetics screen.

// Rarities are translated by the screen itself: "Обычный" is also the normal process
// priority of the settings, whose row says "Normal".
export const rarityNames = { 'Обычный': 'Common', 'Редкий': 'Rare', 'Эпический': 'Epic', 'Легендарный': 'Legendary' };

export default {
  exact: {
    'Гардероб косметики': 'Cosmetics wardrobe',
    'Нажмите на предмет — он сразу появится на игроке': 'Click an item — it appears on the player at once',
    'Локальный предпросмотр': 'Local preview',
    'Образ виден только в лаунчере на этом компьютере: в игре и другим игрокам его не видно. Выбор сохраняется кнопкой ниже.':
      'The look is seen only in the launcher on this computer: not in the game and not by other players. Save your choice with the button below.',
    'Категории': 'Categories',
    'Плащи': 'Capes',
    'Аксессуары': 'Accessories',
    'Ауры': 'Auras',
    'Обсидиан': 'Obsidian',
    'Медь': 'Copper',
    'Полночь': 'Midnight',
    'Угли': 'Embers',
    'Иней': 'Frost',
    'Корона': 'Crown',
    'Нимб': 'Halo',
    'Наушники': 'Headphones',
    'Кепка Ostrel': 'Ostrel cap',
    'Изумрудные искры': 'Emerald sparks',
    'Сакура': 'Sakura',
    'Пламя душ': 'Soul flame',
    'Снегопад': 'Snowfall',
    'Редкий': 'Rare',
    'Эпический': 'Epic',
    'Легендарный': 'Legendary',
    'Надето · нажмите, чтобы снять': 'Worn · click to take off',
    'Примерить': 'Try on',
    'Ничего не надето — выберите плащ, аксессуар или ауру.': 'Nothing worn — pick a cape, an accessory or an aura.',
    'Снять всё': 'Take everything off',
    'Сохранить образ': 'Save the look',
    'Сохранено на этом компьютере ✓': 'Saved on this computer ✓',
    'На игроке: ': 'On the player: ',
    '. Покрутите модель, чтобы рассмотреть образ.': '. Turn the model to look at it.',
  },
  patterns: [
    ['На игроке: {1}. Покрутите модель, чтобы рассмотреть образ.', 'On the player: {1}. Turn the model to look at it.'],
  ],
};
