#include "mail/SMTPClient.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "mail/MailPayload.h"
#include "mail/Smtp.h"
#include "platform/WithoutPassword.h"
#include "support/SmtpServer.h"
#include "support/TraceCapture.h"

using namespace std::string_literals;

namespace {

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
    const std::string mime =
        "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n";
    CSmtpMessage message = Message("a b", "c", "one\ntwo");
    message.SetImportance(CSmtpMessage::kHighImportance);
    EXPECT_EQ(Payload("Al erts<ops>", message),
              "From: \"=?utf-8?Q?Al_erts?=\" <ops>\nTo: a,b\nCC: c\nSubject: =?utf-8?Q?Hi?=\n" + mime +
                  "X-Priority: 1\nImportance: High\n\none\r\ntwo\n");
    message = Message("", "c\rd,e", "");
    message.SetSubject("Hi\r\nBcc: evil");
    EXPECT_EQ(Payload("ops\r\nBcc: evil", message),
              "From: ops  Bcc: evilCC: e\nSubject: =?utf-8?Q?Hi__Bcc:_evil?=\n" + mime + "\n\n");
    const char* importances[] = {"", "X-Priority: 5\nImportance: Low\n", "X-Priority: 3\nImportance: Normal\n",
                                 "X-Priority: 1\nImportance: High\n", ""};
    for (int importance = -1; importance <= 3; ++importance) {
        message.SetImportance(importance);
        const std::string payload = Payload("ops", message);
        EXPECT_EQ(payload.substr(payload.find("8bit\n") + 5), importances[importance + 1] + "\n\n"s);
    }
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

TEST(SmtpClient, SendsToTheRecipientsThatRemain) {
    const CTraceCapture trace(1);
    const CSmtpServer server({"--reply", "RCPT:bert@example.org=550-no\\n550 such \x01 user"});
    EXPECT_EQ(Send(server, Message("anna@example.org,bert@example.org", "x\rRSET")), 0);
    EXPECT_EQ(Send(server, Message("bert@example.org")), CURLE_SEND_ERROR);
    const std::string commands = server.Commands();
    EXPECT_EQ(Send(server, Message("x\x7F")), CURLE_SEND_ERROR);
    EXPECT_EQ(CSMTPClient().SendMail(kSender, kMessage, "127.0.0.1/a b", server.Port(), "", "",
                                     CSMTPClient::SmtpAuthentication::None, false),
              CURLE_URL_MALFORMAT);
    EXPECT_EQ(server.Commands(), commands);  // no connection for these
    const auto mails = server.WaitForMails(1);
    ASSERT_EQ(mails.size(), 1U);
    EXPECT_EQ(mails[0].to, std::vector<std::string>{"anna@example.org"});
    const std::string tag = kTag + "ERROR! ";
    const std::string refused = tag + "Recipient <bert@example.org> refused: 550 such ? user";
    EXPECT_EQ(trace.All(), tag + "Unusable recipient left out: \"x?RSET\"" + refused + refused + tag +
                               "Failed to curl_easy_perform! Error code: 55" + tag +
                               "Server \"smtp://127.0.0.1:" + std::to_string(server.Port()) +
                               "\", step RCPT: RCPT failed: 550 (last error) (55), last refusal: 550 such ? user" +
                               tag + "Unusable recipient left out: \"x?\"" + tag + "The mail has no usable recipient!" +
                               tag + "Unusable server name: \"127.0.0.1/a b\"");
}

TEST(SmtpClient, NamesServerStepAndAnswerOfAFailure) {
    const struct {
        const char* reply;
        const char* step;
        const char* text;
        int result;
    } cases[] = {
        {"CONNECT=421 no", "connect: Got unexpected smtp-server response: 421", "421 no", CURLE_WEIRD_SERVER_REPLY},
        {"AUTH=535 no", "AUTH: Login denied", "535 no", CURLE_LOGIN_DENIED},
        {"MAIL=451-no\\n451 way", "MAIL: MAIL failed: 451", "451 way", CURLE_SEND_ERROR},
        {"DATA=554 no", "DATA: DATA failed: 554", "554 no", CURLE_SEND_ERROR},
        {"DOT=554 no", "DATA: Weird server reply", "554 no", CURLE_WEIRD_SERVER_REPLY},
    };
    for (const auto& c : cases) {
        const CTraceCapture trace(1);
        const CSmtpServer server({"--reply", c.reply});
        EXPECT_EQ(Send(server, kMessage, false, "user"), c.result) << c.reply;
        const std::string tag = kTag + "ERROR! ";
        const std::string code = std::to_string(c.result);
        EXPECT_EQ(trace.All(), tag + "Failed to curl_easy_perform! Error code: " + code + tag +
                                   "Server \"smtp://127.0.0.1:" + std::to_string(server.Port()) + "\", step " + c.step +
                                   " (" + code + "), last refusal: " + c.text);
        EXPECT_TRUE(server.WaitForMails(0).empty());
    }
}

TEST(SmtpClient, TracesItsWorkButNoPassword) {
    const CTraceCapture trace;
    const CSmtpServer server({"--auth", "user:pass word="});
    EXPECT_EQ(Send(server, Message("a@b", "c@d", "t"), false, "user"), 0);
    CLumeString version;
    version.Format("curl_version_info->version_num: 0x%x", curl_version_info(CURLVERSION_NOW)->version_num);
    const std::string all = trace.All();
    EXPECT_EQ(
        all.substr(0, all.find("user\"") + 5),
        "\nCSmtpMessageHeader  : Add mail recipient: \"a@b\"\nCSmtpMessageHeader  : Add mail recipient Cc: \"c@d\"" +
            kTag + "Hex dump of SMTP message:\n0000: 54 6F 3A 20 61 40 62 0D 0A 43 63 3A 20 63 40 64\n" +
            "0010: 0D 0A 53 75 62 6A 65 63 74 3A 20 48 69 0D 0A 74" + kTag + version + kTag +
            "smtp_server: \"smtp://127.0.0.1:" + std::to_string(server.Port()) + "\"" + kTag + "use_tls: false" + kTag +
            "connection_timeout: 15" + kTag + "senderMail: \"ops@example.org\"" + kTag + "senderName: \"Alerts\"" +
            kTag + "to_list_str: \"a@b\"" + kTag + "cc_list_str: \"c@d\"" + kTag + "message_subject: \"Hi\"" + kTag +
            "message_body: \"t\"" + kTag + "message: \"" + Payload(kSender, Message("a@b", "c@d", "t")) + "\"" + kTag +
            "smtp_username: \"user\"");
    EXPECT_FALSE(trace.Has("pass"));
}

TEST(SmtpClient, HidesThePasswordInAServerName) {
    const CSmtpServer server({"--auth", "user:p:s"});
    const struct {
        const char* host;
        const char* shown;
        int result;
    } cases[] = {
        {"user:p:s@127.0.0.1", "smtp://user:***@127.0.0.1", 0},
        {"smtp://user:p:s@127.0.0.1", "smtp://user:***@127.0.0.1", 0},
        {"smtps://user:p:s@127.0.0.1", "smtps://user:***@127.0.0.1", CURLE_SSL_CONNECT_ERROR},
        {"user:p:s@p:s@127.0.0.1", "smtp://user:***@127.0.0.1", CURLE_URL_MALFORMAT},
        {"user@127.0.0.1", "smtp://user@127.0.0.1", CURLE_LOGIN_DENIED},
    };
    for (const auto& c : cases) {
        const CTraceCapture trace;
        EXPECT_EQ(CSmtp().SendMail("ops", kMessage, c.host, server.Port(), nullptr, nullptr, false), c.result)
            << c.host;
        const std::string shown = c.shown + ":"s + std::to_string(server.Port()) + "\"";
        EXPECT_TRUE(trace.Has(kTag + "smtp_server: \"" + shown)) << trace.All();
        EXPECT_EQ(trace.Count("ERROR! Server \"" + shown), c.result == 0 ? 0 : 1) << trace.All();
        EXPECT_FALSE(trace.Has("p:s")) << trace.All();
    }
    const CTraceCapture trace;
    EXPECT_EQ(CSmtp().SendMail("ops", kMessage, "user:p s@x", 25, nullptr, nullptr, false), CURLE_URL_MALFORMAT);
    EXPECT_TRUE(trace.Has(kTag + "ERROR! Unusable server name: \"user:***@x\"")) << trace.All();
    EXPECT_EQ(WithoutPassword("SMTP://user:p:s@x") + WithoutPassword("smtps://x:1") + WithoutPassword("u:@x"),
              "SMTP:***@xsmtps://x:1u:***@x");
}

TEST(SmtpClient, LogsInWhenAUserNameIsGivenAndNeverElse) {
    const CSmtpServer server({"--auth", "user:pass word="});
    EXPECT_EQ(Send(server, kMessage, false, ""), CURLE_LOGIN_DENIED);
    const CSmtpServer open;
    EXPECT_EQ(Send(open), 0);
    EXPECT_EQ(open.Commands().find("AUTH"), std::string::npos);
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
    const CSmtpServer plain;
    EXPECT_EQ(Send(plain, kMessage, true, "user"), CURLE_USE_SSL_FAILED);
    EXPECT_EQ(plain.Commands().find("AUTH"), std::string::npos);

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
