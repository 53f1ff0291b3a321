#pragma once

#include "ProgramLauncher.h"
#include "ProgramWindow.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvanta::test
{
/** A test of the real program's window: the program (CORVANTA_PROGRAM, or the one programFile
    names) with a fresh HOME, not started yet, and its window to drive once it is. */
class ProgramWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (programFile().existsAsFile()) << programFile().getFullPathName() << " is missing: is CORVANTA_PROGRAM set?";
        home = juce::File::createTempFile ("home");
        program = std::make_unique<ProgramLauncher> (home, programFile());
        window = std::make_unique<ProgramWindow> (*program);
    }

    virtual juce::File programFile() const { return ProgramLauncher::getProgramFile(); }

    void TearDown() override
    {
        window = nullptr;
        program = nullptr;
        home.deleteRecursively();
    }

    juce::File home;
    std::unique_ptr<ProgramLauncher> program;
    std::unique_ptr<ProgramWindow> window;
};
} // namespace corvanta::test
