#include <platform/guid.h>
#include <platform/path.h>
#include <platform/text.h>

#include <gtest/gtest.h>
