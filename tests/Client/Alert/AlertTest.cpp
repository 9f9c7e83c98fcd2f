// The alert box without a display: no window, the texts go to the log and the
// error stream, and a question is answered no.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "Client/Alert/Alert.h"
#include "Client/Const/ConstTxtEmb.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

// The display variables gone for the test, and the error stream kept in a file.
class AlertHeadless : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            m_saved.push_back(value ? std::string(value) : std::string("\x01"));
            unsetenv(name);
        }
        std::fflush(stderr);
        m_stderr = dup(2);
        FILE* file = std::fopen((m_dir / "stderr").c_str(), "w");
        ASSERT_NE(file, nullptr);
        dup2(fileno(file), 2);
        std::fclose(file);
    }
    void TearDown() override {
        std::fflush(stderr);
        dup2(m_stderr, 2);
        close(m_stderr);
        for (size_t i = 0; i < std::size(kNames); ++i)
            if (m_saved[i] != "\x01")
                setenv(kNames[i], m_saved[i].c_str(), 1);
    }
    std::string ErrorStream() {
        std::fflush(stderr);
        return ReadFileText(m_dir / "stderr");
    }

    static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::vector<std::string> m_saved;
    TempFolder               m_dir;
    int                      m_stderr = -1;
};

TEST_F(AlertHeadless, AskAnswersNoAndTheTextsReachTheLog) {
    LogCapture log;
    EXPECT_EQ(AlertAsk(ConstTxtEmbGet(ALERT_TEXT_BAD_DRIVER), ConstTxtEmbGet(ALERT_TEXT_CONTINUE), 2), 0u);
    // The 8-bit text is UTF-8: the apostrophe arrives whole.
    EXPECT_TRUE(log.Has(u"Kestrovane: Kestrovane has detected that your System\u2019s Video Card"));
    EXPECT_TRUE(log.Has(u"Do you want to continue?"));
    std::string errors = ErrorStream();
    EXPECT_NE(errors.find("Kestrovane: Kestrovane has detected that your System\u2019s Video Card"),
              std::string::npos);
    EXPECT_NE(errors.find("Do you want to continue?"), std::string::npos);
}

TEST_F(AlertHeadless, ShowReturnsAfterLoggingTheMessage) {
    LogCapture log;
    AlertShow(ConstTxtEmbGet(ALERT_TEXT_NO_DEVICE), 1);
    EXPECT_TRUE(log.Has(u"Unable to initialize 3D output."));
    EXPECT_NE(ErrorStream().find("Click the URL below to open a web page with more information."),
              std::string::npos);
}

}  // namespace
