#include "tsl/src/TSLControllerEventHandler.h"
