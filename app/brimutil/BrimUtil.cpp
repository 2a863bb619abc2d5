#include "BrimUtil.h"
#include "MailText.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// xdg-email refuses an empty --subject or --body, so an empty one is left out.
std::vector<std::string> XdgEmailArguments(const char16_t* to, const char16_t* cc, const char16_t* bcc,
                                           const char16_t* subject, const char16_t* body,
                                           const char16_t* attachments) {
    std::vector<std::string> args = {"xdg-email", "--utf8"};
    for (const std::string& address : brimutil::SplitList(brimutil::Utf8(cc))) args.insert(args.end(), {"--cc", address});
    for (const std::string& address : brimutil::SplitList(brimutil::Utf8(bcc))) args.insert(args.end(), {"--bcc", address});
    if (const std::string text = brimutil::Utf8(subject); !text.empty()) args.insert(args.end(), {"--subject", text});
    std::string text = brimutil::Utf8(body);
    // A mailto address carries text only: the markup would reach the reader as it is.
    if (brimutil::LooksLikeHtml(text)) text = brimutil::HtmlToText(text);
    if (!text.empty()) args.insert(args.end(), {"--body", text});
    for (const std::string& file : brimutil::SplitList(brimutil::Utf8(attachments))) args.insert(args.end(), {"--attach", file});
    for (const std::string& address : brimutil::SplitList(brimutil::Utf8(to))) args.push_back(address);
    return args;
}

// Runs the program found on the PATH with these arguments, no shell between; its exit status,
// or -1 when it could not run.
int Run(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t BrimMapiSendEmail(
    uintptr_t, int32_t, const char16_t* to, const char16_t* cc, const char16_t* bcc, const char16_t* subject,
    const char16_t* body, const char16_t* attachments, int32_t, int32_t, int32_t) {
    try {
        std::vector<std::string> args = XdgEmailArguments(to, cc, bcc, subject, body, attachments);
        return Run(args) == 0 ? 1 : 0;
    } catch (...) {   // nothing may unwind into the program that loaded us
        return 0;
    }
}

extern "C" __attribute__((visibility("default"))) int32_t BrimMapiFlushQueues(uintptr_t, int32_t) { return 1; }
