// Messages of the back end as they reach the interface: command errors, crash
// reasons and progress labels.
export default {
  exact: {},
  patterns: [
    ['Запуск {1} · {2}%', 'Launching {1} · {2}%'],
    ['Игра аварийно закрылась (код {1})', 'The game crashed (code {1})'],
    ['«{1}» уже запущена. Закройте игру или выберите другую установку.', '“{1}” is already running. Close the game or pick another installation.'],
    ['Мир «{1}» сейчас занят (открыт в игре?): {2}', 'World “{1}” is in use (open in the game?): {2}'],
    ['С Modrinth: {1} · в overrides: {2} · {3}\n{4}', 'From Modrinth: {1} · in overrides: {2} · {3}\n{4}'],
  ],
};
