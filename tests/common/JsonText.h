#pragma once

#include "core/Json.h"

#include <gtest/gtest.h>

#include <string>

namespace vtl::test {

// Parses JSON text written in a test; a parse failure fails the test.
inline Json parseJson(const std::string& text)
{
    bool ok = false;
    Json j = Json::parse(text, &ok);
    EXPECT_TRUE(ok) << text;
    return j;
}

} // namespace vtl::test
