/*
 * Runs a callback in place or, when the process is root, in a forked child that drops to user and
 * group Nobody, and returns the message-box texts the callback added. The child's messages exist
 * only in its own memory, so it sends them back through a pipe as zero-ended texts. Its exit
 * status tells the parent whether dropping rights failed (3) or writing failed (4).
 */
#include "tests/support/ordinary_user.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;

// Copies the texts of the messages from index `first` on; the result is empty when `first` is at
// or past the end.
std::vector<std::string> MessagesFrom(const HeadlessPlatform& desk, std::size_t first)
{
    std::vector<std::string> texts;
    for (std::size_t k = first; k < desk.Messages.size(); ++k)
        texts.push_back(desk.Messages[k].Text);
    return texts;
}

} // namespace

std::optional<std::vector<std::string>> MessagesAsOrdinaryUser(HeadlessPlatform& desk,
                                                               const std::filesystem::path& folder,
                                                               const std::function<void()>& action)
{
    const std::size_t first = desk.Messages.size();
    // A process that is not root already lacks root's rights. For root, the folder is opened to
    // everyone (0777) so the child, once it is Nobody, can write into it.
    if (geteuid() != 0) {
        action();
        return MessagesFrom(desk, first);
    }
    ::chmod(folder.c_str(), 0777);
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(channel[0]);
        // setgroups must come first, while the process may still change its groups; the getuid
        // check makes sure the user really changed before the action runs.
        if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0 || ::getuid() != Nobody)
            ::_exit(3);
        action();
        // Each text ends with a zero byte.
        std::string report;
        for (const std::string& text : MessagesFrom(desk, first))
            report += text + '\0';
        for (std::size_t at = 0; at < report.size();) {
            const ssize_t done = ::write(channel[1], report.data() + at, report.size() - at);
            if (done <= 0)
                ::_exit(4);
            at += static_cast<std::size_t>(done);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char chunk[4096];
    // The parent drains the pipe to its end before waitpid, so a child blocked on a full pipe
    // cannot stall the wait.
    for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        return std::nullopt;
    // A child that crashed or could not report fails the caller's checks with this text.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::vector<std::string>{"the action as an ordinary user ended with status " + std::to_string(status)};
    std::vector<std::string> texts;
    // Example: the texts "a" and "b" arrive as "a\0b\0", the zeros are found at 1 and 3, and the
    // result is "a", "b".
    for (std::size_t at = 0; at < report.size();) {
        const std::size_t end = report.find('\0', at);
        texts.push_back(report.substr(at, end - at));
        at = end + 1;
    }
    return texts;
}
