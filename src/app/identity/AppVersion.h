#pragma once

#include <QString>

// The product name and file version compiled into the program.
QString ProductName();
QString FileVersion();
