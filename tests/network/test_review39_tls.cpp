// https against a server whose certificate nobody vouches for (a fresh
// self-signed pair): every request is refused before a byte of the body is
// taken, whatever the kind of request. The server is a few lines of Python
// with its ssl module; the pair comes from openssl. Both missing: skipped.

#include "network/CurlTransfer.h"

#include "HangGuard.h"

#include <QBuffer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Answers every TLS connection with a fixed HTTP reply, so that a client
// that skipped the certificate check would read "SECRET".
const char *const TlsServerScript = R"PY(
import socket, ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print("PORT", listener.getsockname()[1], flush=True)
while True:
    connection, _ = listener.accept()
    connection.settimeout(30)
    try:
        tls = context.wrap_socket(connection, server_side=True)
        tls.recv(65536)
        tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nSECRET")
        tls.close()
    except Exception:
        connection.close()
)PY";

QString Python()
{
    const QString fixed = QStringLiteral("/usr/bin/python3");
    return QFileInfo(fixed).isExecutable() ? fixed : QStandardPaths::findExecutable(QStringLiteral("python3"));
}

class ReviewTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            GTEST_SKIP() << "openssl is not installed";
        const QString python = Python();
        if (python.isEmpty())
            GTEST_SKIP() << "python3 is not installed";
        ASSERT_TRUE(m_dir.isValid());
        const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
        const QString key = m_dir.filePath(QStringLiteral("key.pem"));
        QProcess make;
        make.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                             QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                             QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                             QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
        ASSERT_TRUE(make.waitForFinished(HangGuardMs));
        if (make.exitCode() != 0 || !QFileInfo::exists(cert))
            GTEST_SKIP() << "openssl could not make a certificate: " << make.readAllStandardError().toStdString();

        m_server = std::make_unique<QProcess>();
        m_server->start(python, {QStringLiteral("-u"), QStringLiteral("-c"), QString::fromUtf8(TlsServerScript), cert, key});
        ASSERT_TRUE(m_server->waitForStarted(HangGuardMs));
        QByteArray line;
        while (!line.contains('\n')) {
            if (!m_server->waitForReadyRead(HangGuardMs))
                break;
            line += m_server->readAllStandardOutput();
        }
        if (!line.startsWith("PORT "))
            GTEST_SKIP() << "the TLS server did not start: " << m_server->readAllStandardError().toStdString();
        m_port = line.mid(5).trimmed().toInt();
        ASSERT_GT(m_port, 0);
    }

    void TearDown() override
    {
        if (m_server) {
            m_server->kill();
            m_server->waitForFinished(HangGuardMs);
        }
    }

    QString Url(const QString &host) const { return QStringLiteral("https://%1:%2/script/version.php").arg(host).arg(m_port); }

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    int m_port = 0;
};

// Whatever the request (a reply into memory, a file retrieval, a post) and
// whichever name the server is reached by, the self-signed server is
// refused: the call fails, says why, and hands back none of the body.
TEST_F(ReviewTls, SelfSignedServerIsRefusedByEveryRequest)
{
    for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        SCOPED_TRACE(host.toStdString());
        {
            TNet_Transfer transfer;
            QByteArray body = "stale";
            const TTransferResult result = transfer.Get(Url(host), body);
            EXPECT_FALSE(result.Ok);
            EXPECT_FALSE(result.TimedOut) << "refused at once, not by waiting";
            EXPECT_TRUE(result.Error.contains(QLatin1String("certificate"), Qt::CaseInsensitive) ||
                        result.Error.contains(QLatin1String("SSL"), Qt::CaseInsensitive))
                << result.Error.toStdString();
            EXPECT_TRUE(body.isEmpty()) << body.toStdString();
        }
        {
            TNet_Transfer transfer;
            QByteArray bytes;
            QBuffer target(&bytes);
            ASSERT_TRUE(target.open(QIODevice::WriteOnly));
            const TTransferResult result = transfer.Retrieve(Url(host), target);
            EXPECT_FALSE(result.Ok);
            EXPECT_FALSE(bytes.contains("SECRET"));
        }
        {
            TNet_Transfer transfer;
            QByteArray reply;
            const TTransferResult result = transfer.Post(Url(host), QByteArray("report"),
                                                         QStringLiteral("text/plain"), QString(), reply);
            EXPECT_FALSE(result.Ok);
            EXPECT_TRUE(reply.isEmpty());
        }
    }
}

// A second request on the same transfer object after a refusal is refused
// as well: no "accept once, trust afterwards".
TEST_F(ReviewTls, RefusalIsNotRememberedAsTrust)
{
    TNet_Transfer transfer;
    for (int round = 0; round < 2; ++round) {
        QByteArray body;
        EXPECT_FALSE(transfer.Get(Url(QStringLiteral("127.0.0.1")), body).Ok) << "round " << round;
        EXPECT_TRUE(body.isEmpty());
    }
}

}  // namespace
