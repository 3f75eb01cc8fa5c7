// SPDX-License-Identifier: Apache-2.0
#include "mail/smtp/SMTPClient.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <dlfcn.h>
#include <memory>
#include <netdb.h>
#include <string_view>
#include <thread>
#include <unistd.h>

#include <curl/curl.h>

#include "mail/smtp/CurlUse.h"
#include "mail/smtp/MailPayload.h"
#include "mail/smtp/Smtp.h"
#include "mail/smtp/SmtpDialogue.h"
#include "support/DataRows.h"
#include "support/PrivateNamespace.h"
#include "support/TraceCapture.h"
#include "testing/SmtpServer.h"

using namespace std::string_literals;

std::atomic<bool> isLookUpHanging{false};
std::atomic<int> statusOfSleepers{0};

// This program's resolver, which libcurl uses as well.
extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* name, const char* service,
                                                                  const addrinfo* hints, addrinfo** found) {
    static const auto real = reinterpret_cast<decltype(&getaddrinfo)>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (std::string_view(name) == "fails.example") {
        return EAI_AGAIN;
    }
    if (std::string_view(name) == "hangs.example") {
        isLookUpHanging = true;
        isLookUpHanging.notify_all();
        std::this_thread::sleep_for(std::chrono::minutes(2));
    }
    return real(name, service, hints, found);
}

/// Ends the process when it is not to sleep.
extern "C" __attribute__((visibility("default"))) int nanosleep(const timespec* time, timespec* left) {
    static const auto real = reinterpret_cast<decltype(&nanosleep)>(::dlsym(RTLD_NEXT, "nanosleep"));
    if (statusOfSleepers != 0) {
        ::_exit(statusOfSleepers);
    }
    return real(time, left);
}

namespace {

bool areOptionsNoted = false;
std::string noted;  // of a transfer, by name and value

}  // namespace

#undef curl_easy_setopt
extern "C" __attribute__((visibility("default"))) CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    static const auto real = reinterpret_cast<decltype(&curl_easy_setopt)>(::dlsym(RTLD_NEXT, "curl_easy_setopt"));
    va_list arguments;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wvarargs"  // clang's, of an enumeration before the dots: that is the library's way
    va_start(arguments, option);
#pragma GCC diagnostic pop
    void* const value = va_arg(arguments, void*);
    va_end(arguments);
    if (const curl_easyoption* const known = areOptionsNoted ? curl_easy_option_by_id(option) : nullptr) {
        const bool isText = known->type == CURLOT_STRING;
        const bool isNumber = known->type == CURLOT_LONG || known->type == CURLOT_VALUES;
        noted += known->name +
                 (isText     ? " \"" + std::string(static_cast<const char*>(value)) + "\""
                  : isNumber ? " " + std::to_string(reinterpret_cast<std::intptr_t>(value))
                             : "") +
                 "\n";
    }
    return real(handle, option, value);
}

namespace {

using Seconds = std::chrono::duration<double>;

const char kSender[] = "Alerts<ops@example.org>";

CSmtpMessage Message(const char* to, const char* cc = "", const std::string& text = "text") {
    CSmtpMessage message;
    message.AddRecipients(to);
    message.AddRecipientsCc(cc);
    message.SetSubject("Hi");
    message.SetText(text);
    return message;
}

const std::string kTag = "\nCSMTPClient                : ";
const CSmtpMessage kMessage = Message("anna@example.org");

int Send(const CSmtpServer& server, const CSmtpMessage& message = kMessage, bool useTls = false,
         const char* user = nullptr, const char* scheme = "") {
    const std::string host = std::string(scheme) + "127.0.0.1";
    return CSmtp().SendMail(kSender, message, host.c_str(), server.Port(), user, "pass word=", useTls);
}

std::string Payload(const char* sender, const CSmtpMessage& message) {
    return BuildMailPayload(CMailEnvelope(sender, message), message);
}

std::vector<std::string> Options(const std::string& field) {
    std::vector<std::string> options;
    CLumeString(field).Split(options, " ");
    std::erase(options, "");
    for (std::string& option : options) {
        std::replace(option.begin(), option.end(), '~', ' ');
    }
    return options;
}

/// `text` with what differs from run to run by name.
std::string Named(std::string text, const CSmtpServer& server) {
    CLumeString version;
    version.Format("num: 0x%x", curl_version_info(CURLVERSION_NOW)->version_num);
    CLumeString::ReplaceTokenIgnoreCase(text, version, "num: <VERSION>");
    CLumeString::ReplaceTokenIgnoreCase(text, std::to_string(server.Port()), "<PORT>");
    return text;
}

/// `payload` in the pieces that a buffer of `room` bytes gets, with "|" behind each.
std::string Pieces(const std::string& payload, std::size_t room) {
    std::istringstream stream(payload);
    std::string buffer(room, '\0');
    std::string pieces;
    std::size_t length = 0;
    while ((length = CSMTPClient::read_callback(buffer.data(), 1, room, &stream)) != 0 && length <= room) {
        pieces += buffer.substr(0, length) + "|";
    }
    return pieces + (length == 0 ? "end" : "abort");
}

}  // namespace

TEST(SmtpClient, EncodesHeaderTexts) {
    EXPECT_EQ(CSMTPClient::encode("Status = ok ä"), "=?utf-8?Q?Status_=3D_ok_=C3=A4?=");
    EXPECT_EQ(CSMTPClient::encode("?_\t\x7F\x80\xFF"), "=?utf-8?Q??_\t\x7F=80=FF?=");
}

TEST(SmtpClient, BuildsThePayload) {
    CSmtpMessage message = Message("a b", "c", "one\ntwo");
    message.SetImportance(CSmtpMessage::kHighImportance);
    const std::string payload = Payload("Al erts<ops>", message);
    message = Message("", "c\rd,e", "");
    message.SetSubject("Hi\r\nBcc: evil");
    EXPECT_EQ(payload + "|" + Payload("ops\r\nBcc: evil", message), ReadFile(EM_TEST_DATA "/payloads"));
    for (const std::string sender : {"<ops>", "<ops>>", "ops>x<", "<ops", ""}) {
        const std::string mail = sender.starts_with("<ops>") ? "ops" : sender;
        EXPECT_EQ(Payload(sender.c_str(), kMessage).find("From: " + mail + "To: anna@example.org\nSubject"), 0U)
            << sender;
    }
}

TEST(SmtpClient, ReadsThePayloadLineByLine) {
    EXPECT_EQ(Pieces("abc\n\nd\n", 100), "abc\r\n|\r\n|d\r\n|end");
    EXPECT_EQ(Pieces("abc\r\nd", 5), "abc|\r\r\n|d\r\n|end");
    EXPECT_EQ(Pieces("abcd\n\n", 3), "a|b|c|d\r\n|\r\n|end");
    EXPECT_EQ(Pieces("a\n", 2), "abort");
    EXPECT_EQ(Pieces("", 1), "end");
    std::istringstream stream("abc");
    char buffer[8];
    EXPECT_EQ(CSMTPClient::read_callback(buffer, 0, 8, &stream), 0U);
    EXPECT_EQ(CSMTPClient::read_callback(buffer, 8, 0, &stream), 0U);
    EXPECT_EQ(CSMTPClient::read_callback(buffer, 1, 8, nullptr), 0U);
}

TEST(SmtpClient, SetsAllOptionsOfATransfer) {
    using enum CSMTPClient::SmtpAuthentication;
    const std::string options = ReadFile(EM_TEST_DATA "/options");
    areOptionsNoted = true;
    EXPECT_EQ(CSmtp().SendMail(kSender, kMessage, "fails.example", 26, "user", "pass word=", true),
              CURLE_COULDNT_RESOLVE_HOST);
    EXPECT_EQ(std::exchange(noted, ""), options);
    for (const auto authentication : {Login, None}) {
        EXPECT_EQ(
            CSMTPClient().SendMail(kSender, kMessage, "fails.example", 26, "user", "pass word=", authentication, true),
            CURLE_COULDNT_RESOLVE_HOST);
        EXPECT_EQ(std::exchange(noted, "") == options, authentication == Login);
    }
    areOptionsNoted = false;
}

TEST(SmtpClient, DeliversAnyTextUnharmed) {
    ::setenv("all_proxy", "http://127.0.0.1:1", 1);  // the host's, not the module's
    const CSmtpServer server;
    const std::string text = ".\n..x\r\n.\r\nQUIT\r\n\xC3\xA4\xFF\0\r\n"s + std::string(100000, 'x') + "\n.";
    const CSmtpMessage message = Message("anna@example.org", "bert@example.org", text);
    ASSERT_EQ(Send(server, message), 0);
    const auto mails = server.WaitForMails(1);
    ASSERT_EQ(mails.size(), 1U);
    EXPECT_EQ(mails[0].from, "ops@example.org");
    EXPECT_EQ(mails[0].to, (std::vector<std::string>{"anna@example.org", "bert@example.org"}));
    std::string expected = Payload(kSender, message);
    CLumeString::ReplaceTokenIgnoreCase(expected, "\n", "\r\n");
    EXPECT_TRUE(mails[0].data == expected) << mails[0].data.substr(0, 400);
    EXPECT_EQ(CSmtp().SendMail(nullptr, kMessage, "127.0.0.1", server.Port(), nullptr, nullptr, false), 0);
    EXPECT_EQ(server.WaitForMails(2)[1].data.substr(0, 27), "From: To: anna@example.org\r");
    EXPECT_TRUE(server.Commands().ends_with("MAIL FROM:<>\nRCPT TO:<anna@example.org>\nDATA\nQUIT\n"))
        << server.Commands();
    EXPECT_EQ(CSmtp().SendMail("ops", kMessage, nullptr, server.Port(), nullptr, nullptr, false), CURLE_URL_MALFORMAT);
}

TEST(SmtpClient, TransfersGoAsListed) {
    for (auto row : DataRows(EM_TEST_DATA "/transfers.cases")) {
        row.resize(8);
        const CSmtpServer server(Options(row[0]));
        const CTraceCapture trace(1);
        EXPECT_EQ(
            std::to_string(CSmtp().SendMail(kSender, Message(row[3].c_str()), row[1].c_str(), server.Port(),
                                            row[2] == "-" ? nullptr : row[2].c_str(), "pass word=", row[4] == "1")),
            row[5]);
        const bool isStart = row[7].ends_with('*');
        row[7].resize(row[7].size() - (isStart ? 1 : 0));
        EXPECT_EQ(Named(trace.All(), server).substr(0, isStart ? row[7].size() : std::string::npos), row[7]) << row[0];
        EXPECT_FALSE(trace.Has("p:s") || trace.Has("pass")) << trace.All();
        EXPECT_EQ(server.Commands().find(row[6]), std::string::npos) << row[0] << server.Commands();
        const auto mails = server.WaitForMails(0);
        ASSERT_EQ(mails.size(), row[5] == "0" ? 1U : 0U) << row[0];
        EXPECT_TRUE(mails.empty() || mails[0].to == std::vector<std::string>{"anna@example.org"}) << row[0];
    }
}

TEST(SmtpClient, TracesItsWorkButNoPassword) {
    const CTraceCapture trace;
    const CSmtpServer server({"--auth", "user:pass word="});
    const char* host = "smtp://anna:pass@127.0.0.1";
    EXPECT_EQ(CSmtp().SendMail(kSender, Message("a@b", "c@d", "t"), host, server.Port(), "user", "pass word=", false),
              0);
    EXPECT_EQ(Named(trace.All() + "\n", server), ReadFile(EM_TEST_DATA "/transfer.traces"));
}

TEST(SmtpDialogue, IsHeardLineByLineWithoutCredentials) {
    CSmtpDialogue dialogue;
    std::string heard;
    dialogue.SetListener([&](char speaker, const std::string& line) { heard = speaker + line; });
    for (auto row : DataRows(EM_TEST_DATA "/dialogue.cases")) {
        row.resize(6);
        heard = row[0] + "-";
        const auto type = row[0] == "*" ? CURLINFO_TEXT : row[0] == ">" ? CURLINFO_HEADER_OUT : CURLINFO_HEADER_IN;
        EXPECT_EQ(CSmtpDialogue::Observe(nullptr, type, row[1].data(), row[1].size(), &dialogue), 0);
        EXPECT_EQ(heard + "|" + dialogue.Step() + (dialogue.IsFarewell() ? "|bye|" : "||") + dialogue.LastRefusal(),
                  row[0] + row[2] + "|" + row[3] + "|" + row[4] + "|" + row[5]);
        CSmtpDialogue::Observe(nullptr, CURLINFO_DATA_OUT, row[1].data(), row[1].size(), &dialogue);
    }
}

TEST(SmtpTls, DemandsATrustedCertificate) {
    for (const std::string tls : {"starttls", "smtps"}) {
        const CSmtpServer server({"--tls", tls, "--auth", "user:pass word="});
        const std::string scheme = tls == "smtps" ? "smtps://" : "";
        EXPECT_EQ(Send(server, kMessage, true, "user", scheme.c_str()), CURLE_PEER_FAILED_VERIFICATION);
        EXPECT_EQ(server.Commands().find("MAIL"), std::string::npos);

        InChild([&] {  // on a host that trusts this server
            ASSERT_TRUE(EnterPrivateNamespace(0)) << "namespaces are refused here";
            const char* const trusted = "/etc/ssl/certs/ca-certificates.crt";
            ASSERT_EQ(::mount(server.Certificate().c_str(), trusted, nullptr, MS_BIND, nullptr), 0);
            EXPECT_EQ(Send(server, kMessage, true, "user", scheme.c_str()), 0);
        });
        const auto mails = server.WaitForMails(1);
        ASSERT_EQ(mails.size(), 1U);
        EXPECT_TRUE(mails[0].tls);
        EXPECT_EQ(mails[0].user + ":" + mails[0].password, "user:pass word=");
    }
}

/// Prints what each fault came to and how long it took.
TEST(SmtpFaults, CostABoundedTimeAndNeverLookLikeSuccess) {
    std::vector<std::jthread> threads;
    for (const auto& row : DataRows(EM_TEST_DATA "/faults.cases")) {
        threads.emplace_back([row] {
            const CSmtpServer server(Options(row[0]));
            const auto start = std::chrono::steady_clock::now();
            const int result =
                CSmtp().SendMail(kSender, kMessage, row[1].c_str(), server.Port(), "user", "x", row[2] == "1");
            const double time = Seconds(std::chrono::steady_clock::now() - start).count();
            EXPECT_EQ(result == CURLE_OK, row[3] == "1") << row[0] << row[1] << ": " << result;
            EXPECT_LT(time, std::stod(row[4])) << row[0] << row[1];
            EXPECT_EQ(server.WaitForMails(0).size(), std::stoul(row[3])) << row[0] << row[1];
            std::printf("%-40s result %2d, %5.1f s\n", (row[0] + " " + row[1]).c_str(), result, time);
        });
    }
}

TEST(SmtpFaults, AStopDoesNotWaitForALookUp) {
    std::atomic<bool> stopping{false};
    std::jthread stopper([&] {
        isLookUpHanging.wait(false);
        stopping = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CSmtp(&stopping).SendMail(kSender, kMessage, "hangs.example", 25, "user", "x", false),
              CURLE_ABORTED_BY_CALLBACK);
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start).count(), 3);
}

TEST(SmtpFaults, AnExitWaitsForTransfersOnly) {
    for (const bool transfers : {false, true}) {
        EXPECT_EXIT(
            {
                CCurlUse::Prepare();
                const auto use = transfers ? std::make_unique<CCurlUse>() : nullptr;
                statusOfSleepers = 7;
                std::exit(0);
            },
            ::testing::ExitedWithCode(transfers ? 7 : 0), "");
    }
}
