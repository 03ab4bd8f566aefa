// What the test sources include besides the standard headers: GoogleTest's macros and matchers.
#pragma once

#include "Precompiled.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
