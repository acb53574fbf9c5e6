#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <functional>

// An HTTP server on 127.0.0.1 (the M-Pesa relay, the update feed): it records every request and
// answers from a script. An answer can also hang (accept, read, never reply), or end its body
// by closing the connection, so its length is unknown until the end.
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QString path;
        QJsonObject body;
    };
    struct Answer
    {
        int status = 200;
        QByteArray body;
        bool hang = false;
        QByteArray contentType = "application/json";
        bool unknownLength = false;
        int trickleMs = 0; // > 0: the body one byte at a time, this far apart
    };
    // (request, how many requests to that path came before it) -> answer
    using Script = std::function<Answer(const Request&, int)>;

    explicit TestHttpServer(Script script);
    QString url() const;
    const QList<Request>& requests() const { return m_requests; }
    int count(const QString& pathPrefix) const;

    static Answer json(const QJsonObject& body, int status = 200);
    static Answer bytes(const QByteArray& body, bool unknownLength = false);

private:
    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    Script m_script;
    QList<Request> m_requests;
};
