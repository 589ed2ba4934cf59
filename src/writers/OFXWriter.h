#pragma once

// The writing half of TOFXParser: class-level settings and the operations
// that produce a Web Connect document. TOFXParser (readers/OFXParser.h)
// derives from it, so both halves are reached through one class name.
class TOFXWriter {
 public:
  TOFXWriter() = delete;
};
