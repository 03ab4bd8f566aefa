// FileSystems::Analyzer.
#include "filesystems/src/Analyzer.h"

// Defines the virtual destructor out of line, so its code is emitted here.
FileSystems::Analyzer::~Analyzer() = default;
