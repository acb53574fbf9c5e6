#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <functional>

// A relay on 127.0.0.1 for the M-Pesa tests: it records every request and answers from a
// script. An answer can also hang (accept, read, never reply).
class TestRelay : public QObject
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
    };
    // (request, how many requests to that path came before it) -> answer
    using Script = std::function<Answer(const Request&, int)>;

    explicit TestRelay(Script script);
    QString url() const;
    const QList<Request>& requests() const { return m_requests; }
    int count(const QString& pathPrefix) const;

    static Answer json(const QJsonObject& body, int status = 200);

private:
    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    Script m_script;
    QList<Request> m_requests;
};
