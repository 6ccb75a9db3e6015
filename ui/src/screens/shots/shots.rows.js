// Texts of the screenshots screen.
export default {
  exact: {
    "В игре нажмите F2 — снимок появится здесь.": "Press F2 in the game — the screenshot will appear here.",
    "Копировать путь к снимку": "Copy the screenshot's path",
    "Открыть папку screenshots": "Open the screenshots folder",
    "Открыть снимок": "Open the screenshot",
    "Пример · реальные снимки появятся в приложении": "Example · real screenshots appear in the app",
    "Путь к снимку скопирован": "Screenshot path copied",
    "Путь не скопирован": "Path not copied",
    "Скриншотов пока нет": "No screenshots yet",
    "Скриншоты не прочитались": "Screenshots could not be read",
    "снимка": "screenshots",
    "снимков": "screenshots",
    "снимок": "screenshot",
  },
  patterns: [
    ["{1} {2} · все установки и общая папка", "{1} {2} · all installs and the shared folder"],
  ],
};
