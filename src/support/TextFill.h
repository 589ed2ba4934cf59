#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace TextUtils {

// Fills a translated message: each "%s" or "%d" takes the next of values,
// in order; "%%" is a percent sign. A translation that drops a value just
// shows less; one with more placeholders than values leaves them empty.
QString FillIn(QStringView format, const QStringList& values);
// The same with values values[0] .. values[count - 1].
QString FillIn(QStringView format, const QString* values, qsizetype count);

}  // namespace TextUtils
