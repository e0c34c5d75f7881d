#include "TestSupport/FakeHttpsBackend.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/socket.h>

#include <memory>

namespace murmelo::testing {

namespace {

bool runOpenssl(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

TestCertificates makeCertificates()
{
    static QTemporaryDir folder;
    TestCertificates result;
    if (!folder.isValid())
        return result;
    const QString dir = folder.path();
    const QStringList ecKey {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile extensions(dir + QStringLiteral("/server.ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        return result;
    extensions.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                     "extendedKeyUsage=serverAuth\n");
    extensions.close();
    const bool made
        = runOpenssl(dir,
              QStringList {QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                  + QStringList {QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                      QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                      QStringLiteral("-subj"), QStringLiteral("/CN=Murmelo Test Authority"),
                      QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                      QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
        && runOpenssl(dir,
            QStringList {QStringLiteral("req")} + ecKey
                + QStringList {QStringLiteral("-keyout"), QStringLiteral("server.key"),
                    QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=localhost")})
        && runOpenssl(dir,
            {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")})
        && runOpenssl(dir,
            QStringList {QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                + QStringList {QStringLiteral("-keyout"), QStringLiteral("untrusted.key"),
                    QStringLiteral("-out"), QStringLiteral("untrusted.pem"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                    QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
    if (!made)
        return result;
    result.caFile = dir + QStringLiteral("/ca.pem");
    result.serverCertificate = dir + QStringLiteral("/server.pem");
    result.serverKey = dir + QStringLiteral("/server.key");
    result.untrustedCertificate = dir + QStringLiteral("/untrusted.pem");
    result.untrustedKey = dir + QStringLiteral("/untrusted.key");
    result.valid = true;
    return result;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Per-connection bytes not yet taken as a request.
const char bufferProperty[] = "murmeloBuffer";

} // namespace

const TestCertificates &TestCertificates::shared()
{
    static const TestCertificates certificates = makeCertificates();
    return certificates;
}

std::optional<QString> FakeHttpRequest::header(const QString &name) const
{
    for (const auto &[key, value] : headers) {
        if (key == name.toLower())
            return value;
    }
    return std::nullopt;
}

int FakeHttpRequest::headerCount(const QString &name) const
{
    int count = 0;
    for (const auto &entry : headers)
        count += entry.first == name.toLower() ? 1 : 0;
    return count;
}

FakeHttpReply FakeHttpReply::json(int status, const QByteArray &body)
{
    FakeHttpReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = body;
    return reply;
}

FakeHttpsBackend::FakeHttpsBackend(Certificate certificate, QObject *parent)
    : QTcpServer(parent)
    , m_certificate(certificate)
{
    m_handler = [](const FakeHttpRequest &) { return FakeHttpReply::json(404, R"({"message":"no route"})"); };
}

FakeHttpsBackend::~FakeHttpsBackend() = default;

bool FakeHttpsBackend::start()
{
    return TestCertificates::shared().valid && listen(QHostAddress::LocalHost, 0);
}

QString FakeHttpsBackend::host() const
{
    return QStringLiteral("localhost:%1").arg(serverPort());
}

QUrl FakeHttpsBackend::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("https://") + host() + pathAndQuery);
}

void FakeHttpsBackend::setReply(const FakeHttpReply &reply)
{
    m_handler = [reply](const FakeHttpRequest &) { return reply; };
}

void FakeHttpsBackend::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const auto &certificates = TestCertificates::shared();
    const bool trusted = m_certificate == Certificate::trusted;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(
        readFile(trusted ? certificates.serverCertificate : certificates.untrustedCertificate)));
    configuration.setPrivateKey(
        QSslKey(readFile(trusted ? certificates.serverKey : certificates.untrustedKey), QSsl::Ec));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(configuration);
    ++m_connections;
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        --m_connections;
        socket->deleteLater();
    });
    connect(socket, &QSslSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError) {
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
    });
    socket->startServerEncryption();
}

void FakeHttpsBackend::readFrom(QSslSocket *socket)
{
    QByteArray buffer = socket->property(bufferProperty).toByteArray() + socket->readAll();
    while (true) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        FakeHttpRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = QString::fromLatin1(requestLine.value(0));
        const QString target = QString::fromLatin1(requestLine.value(1));
        const qsizetype question = target.indexOf(QLatin1Char('?'));
        request.path = question < 0 ? target : target.left(question);
        request.query = question < 0 ? QString() : target.mid(question + 1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QString name = QString::fromLatin1(line.left(colon)).trimmed().toLower();
            const QString value = QString::fromUtf8(line.mid(colon + 1)).trimmed();
            request.headers.append({name, value});
            if (name == QLatin1String("content-length"))
                contentLength = value.toLongLong();
        }
        if (buffer.size() < headerEnd + 4 + contentLength)
            break;
        request.body = buffer.mid(headerEnd + 4, contentLength);
        buffer.remove(0, headerEnd + 4 + contentLength);
        m_requests.append(request);
        const FakeHttpReply reply = m_handler(request);
        if (reply.delayMs > 0) {
            QPointer<QSslSocket> guarded(socket);
            QTimer::singleShot(reply.delayMs, this, [this, guarded, reply] {
                if (guarded)
                    answer(guarded, reply);
            });
        } else {
            answer(socket, reply);
        }
    }
    socket->setProperty(bufferProperty, buffer);
}

void FakeHttpsBackend::answer(QSslSocket *socket, const FakeHttpReply &reply)
{
    QByteArray head;
    if (reply.sendContinue)
        head += "HTTP/1.1 100 Continue\r\n\r\n";
    head += "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    if (!reply.resetAfterBodyBytes) {
        socket->write(head + reply.body);
        return;
    }
    socket->write(head + reply.body.left(*reply.resetAfterBodyBytes));
    socket->flush();
    QPointer<QSslSocket> guarded(socket);
    // A zero linger turns the close into a reset, once the partial answer is on the wire.
    QTimer::singleShot(100, this, [guarded] {
        if (!guarded)
            return;
        const struct linger option {
            1, 0
        };
        ::setsockopt(int(guarded->socketDescriptor()), SOL_SOCKET, SO_LINGER, &option, sizeof option);
        guarded->abort();
    });
}

} // namespace murmelo::testing
