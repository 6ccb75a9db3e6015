// What the window shows once its page has crashed too often to be loaded
// again by itself: a plain page of GTK's own, in Russian and English, that
// says the interface stopped and how to start it again. It needs no web
// process, so whatever kills the page cannot kill it.
#pragma once
#include <functional>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace ostrel::shell {

struct StoppedPageTexts {
  const char* title;
  const char* body;
};
// Russian first, then English; the program's name where the texts say %s.
inline constexpr StoppedPageTexts kStoppedPage[] = {
    {"Интерфейс остановлен",
     "Страница лаунчера несколько раз подряд завершилась аварийно, и окно больше не загружает её само. "
     "Нажмите «Загрузить снова» или закройте окно и запустите %s ещё раз."},
    {"The interface has stopped",
     "The launcher’s page crashed several times in a row, so the window no longer loads it by itself. "
     "Press “Load again”, or close the window and start %s again."},
};
inline constexpr const char* kStoppedRetry = "Загрузить снова · Load again";
inline constexpr const char* kStoppedClose = "Закрыть · Close";

// The page for this window (its title names the program). The retry button
// holds the focus: Enter loads the interface again through `retry`.
GtkWidget* make_stopped_page(GtkWindow* window, std::function<void()> retry);

}  // namespace ostrel::shell
