#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Runs action on the next modal window of type T once it is open (the test
// itself is blocked in that window's exec). Gives up after about two seconds,
// so a window that never opens fails the test's own checks instead of
// hanging it.
template <typename T>
void WhenModal(std::function<void(T*)> action, int attempts = 200) {
  QTimer::singleShot(10, qApp, [action = std::move(action), attempts]() mutable {
    if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
      action(widget);
      return;
    }
    if (attempts > 0) WhenModal<T>(std::move(action), attempts - 1);
  });
}
