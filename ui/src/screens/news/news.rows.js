// Texts of the news screen.
export default {
  exact: {
    " · нет связи, показаны сохранённые": " · offline, showing saved news",
    " · обновлено ": " · updated ",
    "Загружаю ленту…": "Loading the feed…",
    "Загружаю новости Minecraft…": "Loading Minecraft news…",
    "Лента недоступна": "Feed unavailable",
    "Лента обновлена.": "Feed updated.",
    "Нет связи с Mojang — показаны сохранённые новости.": "No connection to Mojang — showing saved news.",
    "Новостей пока нет.": "No news yet.",
    "Официальная лента Mojang: новости Java Edition, релизы и снапшоты": "Official Mojang feed: Java Edition news, releases and snapshots",
    "Читать на ": "Read on ",
    "Читать патчноуты": "Read the patch notes",
    "новое": "new",
  },
  patterns: [
    ["Читать на {1} →", "Read on {1} →"],
    ["Читать на {1}", "Read on {1}"],
  ],
  contexts: {
    news: { "Обновить": "Refresh" },
  },
};
