#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Which test's scripted actions may still run: a test that ends before its
// modal window opened must not leave its action to act on the next test's.
inline int& ModalActionGeneration() {
  static int generation = 0;
  return generation;
}
// Drops every action still waiting for its window; fixtures call it when a
// test ends.
inline void CancelPendingModalActions() { ++ModalActionGeneration(); }

// Runs action on the next modal window of type T once it is open (the test
// itself is blocked in that window's exec). Gives up after about two seconds,
// so a window that never opens fails the test's own checks instead of
// hanging it.
template <typename T>
void WhenModal(std::function<void(T*)> action, int attempts = 200) {
  const int generation = ModalActionGeneration();
  QTimer::singleShot(10, qApp, [action = std::move(action), attempts, generation]() mutable {
    if (generation != ModalActionGeneration()) return;
    if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
      action(widget);
      return;
    }
    if (attempts > 0) WhenModal<T>(std::move(action), attempts - 1);
  });
}
