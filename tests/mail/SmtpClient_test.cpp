#include "mail/SMTPClient.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <netdb.h>
#include <sstream>
#include <string_view>
#include <thread>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "mail/MailPayload.h"
#include "mail/Smtp.h"
#include "support/SmtpServer.h"
#include "support/TraceCapture.h"

using namespace std::string_literals;

// This program's resolver, which libcurl uses as well.
extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* name, const char* service,
                                                                  const addrinfo* hints, addrinfo** found) {
    static const auto real = reinterpret_cast<decltype(&getaddrinfo)>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (std::string_view(name) == "fails.example") {
        return EAI_AGAIN;
    }
    if (std::string_view(name) == "hangs.example") {
        std::this_thread::sleep_for(std::chrono::minutes(2));
    }
    return real(name, service, hints, found);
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

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    CLumeString(line).Split(fields, "\t");
    return fields;
}

/// A file of expectations.
std::string Expected(const std::string& name) {
    std::ifstream file(EM_TEST_DATA "/" + name);
    return {std::istreambuf_iterator<char>(file), {}};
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
    EXPECT_EQ(payload + "|" + Payload("ops\r\nBcc: evil", message), Expected("payloads"));
    for (const char* sender : {"<ops>", "ops>x<", "<ops", ""}) {
        const std::string mail = std::string(sender) == "<ops>" ? "ops" : sender;
        EXPECT_EQ(Payload(sender, kMessage).find("From: " + mail + "To: anna@example.org\nSubject"), 0U) << sender;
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
    std::ifstream list(EM_TEST_DATA "/transfers");
    int rows = 0;
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        const CSmtpServer server(line == "-" ? std::vector<std::string>() : Fields(line));
        std::getline(list, line);
        const std::vector<std::string> send = Fields(line);
        ASSERT_EQ(send.size(), 6U) << line;
        std::string traces;
        for (std::string trace; std::getline(list, trace) && !trace.empty();) {
            CLumeString::ReplaceTokenIgnoreCase(trace, "@PORT@", std::to_string(server.Port()));
            traces += kTag + trace;
        }
        const CTraceCapture trace(1);
        EXPECT_EQ(std::to_string(CSmtp().SendMail(kSender, Message(send[2].c_str()), send[0].c_str(), server.Port(),
                                                  send[1] == "-" ? nullptr : send[1].c_str(),
                                                  "pass word=", send[3] == "true")),
                  send[4])
            << line;
        EXPECT_TRUE(traces == kTag + "*" || traces == trace.All()) << line << trace.All();
        EXPECT_FALSE(trace.Has("p:s") || trace.Has("pass")) << trace.All();
        EXPECT_EQ(server.Commands().find(send[5]), std::string::npos) << line << server.Commands();
        const auto mails = server.WaitForMails(0);
        ASSERT_EQ(mails.size(), send[4] == "0" ? 1U : 0U) << line;
        EXPECT_TRUE(mails.empty() || mails[0].to == std::vector<std::string>{"anna@example.org"}) << line;
        ++rows;
    }
    EXPECT_GE(rows, 19);
}

TEST(SmtpClient, TracesItsWorkButNoPassword) {
    const CTraceCapture trace;
    const CSmtpServer server({"--auth", "user:pass word="});
    const char* host = "smtp://anna:pass@127.0.0.1";
    EXPECT_EQ(CSmtp().SendMail(kSender, Message("a@b", "c@d", "t"), host, server.Port(), "user", "pass word=", false),
              0);
    CLumeString version;
    version.Format("num: 0x%x", curl_version_info(CURLVERSION_NOW)->version_num);
    std::string all = trace.All() + "\n";
    CLumeString::ReplaceTokenIgnoreCase(all, version, "num: @VERSION@");
    CLumeString::ReplaceTokenIgnoreCase(all, std::to_string(server.Port()), "@PORT@");
    EXPECT_EQ(all, Expected("transfer.traces"));
}

/// Only for the test below, which starts this program anew: sends to the port in EM_SMTP_PORT, and expects success.
TEST(SmtpTls, DISABLED_SendFromTrustingHost) {
    const char* const host = std::getenv("EM_SMTP_HOST");
    const char* const port = std::getenv("EM_SMTP_PORT");
    ASSERT_TRUE(host != nullptr && port != nullptr);
    EXPECT_EQ(CSmtp().SendMail(kSender, kMessage, host, static_cast<unsigned short>(std::stoi(port)), "user",
                               "pass word=", true),
              0);
}

TEST(SmtpTls, DemandsATrustedCertificate) {
    for (const std::string tls : {"starttls", "smtps"}) {
        const CSmtpServer server({"--tls", tls, "--auth", "user:pass word="});
        const std::string scheme = tls == "smtps" ? "smtps://" : "";
        EXPECT_EQ(Send(server, kMessage, true, "user", scheme.c_str()), CURLE_PEER_FAILED_VERIFICATION);
        EXPECT_EQ(server.Commands().find("MAIL"), std::string::npos);

        // The same host in a namespace of its own, where the system trusts this server.
        const std::string command =
            "EM_SMTP_HOST=" + scheme + "127.0.0.1 EM_SMTP_PORT=" + std::to_string(server.Port()) +
            " unshare --map-root-user --mount sh -c 'mount --bind " + server.Certificate() +
            " /etc/ssl/certs/ca-certificates.crt && exec " + std::filesystem::read_symlink("/proc/self/exe").string() +
            " --gtest_also_run_disabled_tests --gtest_filter=*SendFromTrustingHost'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        const auto mails = server.WaitForMails(1);
        ASSERT_EQ(mails.size(), 1U);
        EXPECT_TRUE(mails[0].tls);
        EXPECT_EQ(mails[0].user + ":" + mails[0].password, "user:pass word=");
    }
}

/// Prints what each fault came to and how long it took. Each line of the list is a fault: its name, the host, the
/// longest time that it may cost (15 s for the transfer, 1 s for the farewell, and something for a busy machine), TLS,
/// whether the mail is sent, and the server's options.
TEST(SmtpFaults, CostABoundedTimeAndNeverLookLikeSuccess) {
    std::ifstream list(EM_TEST_DATA "/faults");
    std::vector<std::jthread> threads;
    for (std::string line; std::getline(list, line);) {
        threads.emplace_back([line] {
            const std::vector<std::string> fault = Fields(line);
            const CSmtpServer server({fault.begin() + 5, fault.end()});
            const auto start = std::chrono::steady_clock::now();
            const int result =
                CSmtp().SendMail(kSender, kMessage, fault[1].c_str(), server.Port(), "user", "x", fault[3] == "true");
            const double time = Seconds(std::chrono::steady_clock::now() - start).count();
            EXPECT_EQ(result == CURLE_OK, fault[4] == "true") << line << ": " << result;
            EXPECT_LT(time, std::stod(fault[2])) << line;
            EXPECT_EQ(server.WaitForMails(0).size(), fault[4] == "true" ? 1U : 0U) << line;
            std::printf("%-40s result %2d, %5.1f s\n", fault[0].c_str(), result, time);
        });
    }
    EXPECT_EQ(threads.size(), 24U);
}

TEST(SmtpFaults, AStopDoesNotWaitForALookUp) {
    std::atomic<bool> stopping{false};
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stopping = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CSmtp(&stopping).SendMail(kSender, kMessage, "hangs.example", 25, "user", "x", false),
              CURLE_ABORTED_BY_CALLBACK);
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start).count(), 3);
}
