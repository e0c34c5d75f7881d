#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <optional>

class QSslSocket;

namespace murmelo::testing {

// A throw-away certificate authority and certificates made with openssl once per
// test process: "localhost" signed by the authority, and a self-signed "localhost"
// that nothing trusts.
class TestCertificates {
public:
    static const TestCertificates &shared();
    QString caFile;
    QString serverCertificate;
    QString serverKey;
    QString untrustedCertificate;
    QString untrustedKey;
    bool valid = false;
};

struct FakeHttpRequest {
    QString method;
    QString path;
    QString query;
    // Names lower-cased; one entry per header line, in arrival order.
    QList<QPair<QString, QString>> headers;
    QByteArray body;

    std::optional<QString> header(const QString &name) const;
    int headerCount(const QString &name) const;
};

struct FakeHttpReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    // An interim "100 Continue" block before the answer.
    bool sendContinue = false;
    // Sends the headers and this many body bytes, then resets the connection.
    std::optional<int> resetAfterBodyBytes;

    static FakeHttpReply json(int status, const QByteArray &body);
};

// An HTTPS/1.1 server on loopback for the transports' tests: scriptable answers,
// delays, resets and interim blocks, and a record of every request.
class FakeHttpsBackend : public QTcpServer {
public:
    enum class Certificate { trusted, untrusted };
    using Handler = std::function<FakeHttpReply(const FakeHttpRequest &)>;

    explicit FakeHttpsBackend(Certificate certificate = Certificate::trusted, QObject *parent = nullptr);
    ~FakeHttpsBackend() override;

    bool start();
    // "localhost:<port>".
    QString host() const;
    QUrl url(const QString &pathAndQuery) const;

    // The answer for every request; the default answers 404.
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Answers every request with `reply`.
    void setReply(const FakeHttpReply &reply);

    const QList<FakeHttpRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    int openConnections() const { return m_connections; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void readFrom(QSslSocket *socket);
    void answer(QSslSocket *socket, const FakeHttpReply &reply);

    Certificate m_certificate;
    Handler m_handler;
    QList<FakeHttpRequest> m_requests;
    int m_connections = 0;
};

} // namespace murmelo::testing
