/*
 * Checks that work posted to the GTK loop from several threads runs on the main thread in the
 * order each thread posted it, and that the frontend hands out a usable window object before a
 * real window exists.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <thread>
#include <vector>

#include "shell/gtk_frontend.h"

using ostrel::shell::GtkFrontend;
using ostrel::shell::GtkLoop;

TEST(GtkLoop, RunsWorkFromAnyThreadInOrderOnTheMainThread) {
  GtkLoop loop;
  const auto main_id = std::this_thread::get_id();
  std::vector<std::pair<int, int>> seen;  // (thread, sequence)
  bool off_main = false;
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        loop.post([&, t, i] {
          // The flag and the list need no lock, as long as the loop runs each task on the main
          // thread.
          if (std::this_thread::get_id() != main_id) off_main = true;
          seen.emplace_back(t, i);
        });
    });
  for (auto& th : threads) th.join();
  // Work posted by running work goes after what was already queued.
  std::vector<int> order;
  // When the first task runs, the second is already queued, so the nested one comes last.
  loop.post([&] {
    order.push_back(1);
    loop.post([&] { order.push_back(3); });
  });
  loop.post([&] { order.push_back(2); });
  while (seen.size() < kThreads * kEach || order.size() < 3) g_main_context_iteration(nullptr, TRUE);

  EXPECT_FALSE(off_main);
  std::vector<int> next(kThreads, 0);
  // Threads may interleave freely; just the sequence within each thread must rise by one.
  for (auto [t, i] : seen) EXPECT_EQ(i, next[t]++) << "thread " << t;
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(GtkFrontend, WindowIsThereBeforeTheGtkWindow) {
  int argc = 1;
  char name[] = "ostrel";
  char* args[] = {name, nullptr};
  char** argv = args;
  GtkFrontend fe(argc, argv);
  ostrel::Window* w = fe.window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w, fe.window());
  // Nothing to act on yet: every operation is skipped.
  w->minimize();
  w->unminimize();
  w->show();
  w->hide();
  w->focus();
}
