/*
 * Serves scripted HTTP answers to code under test, one request per connection. Each new socket
 * feeds serve(), which gathers bytes until a request is complete, records it, asks the script and
 * writes the answer. All of it is driven by signals, so the test must let the event loop run while
 * it waits for a reply.
 */
#include "support/test_http_server.h"

#include <QTimer>

#include <memory>

#include <QJsonDocument>
#include <QTcpSocket>

TestHttpServer::TestHttpServer(Script script) : m_script(std::move(script))
{
    // Port 0 lets the system choose a free one, which url() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString TestHttpServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

int TestHttpServer::count(const QString& pathPrefix) const
{
    int n = 0;
    // A plain prefix match: "/pay" also counts "/payments".
    for (const Request& r : m_requests)
        n += r.path.startsWith(pathPrefix);
    return n;
}

TestHttpServer::Answer TestHttpServer::json(const QJsonObject& body, int status)
{
    return {status, QJsonDocument(body).toJson(QJsonDocument::Compact), false};
}

TestHttpServer::Answer TestHttpServer::bytes(const QByteArray& body, bool unknownLength)
{
    return {200, body, false, "application/octet-stream", unknownLength};
}

void TestHttpServer::serve(QTcpSocket* socket)
{
    // Waits for the whole request: the head, then Content-Length bytes of body.
    QByteArray data = socket->property("pending").toByteArray() + socket->readAll();
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    // One readyRead may bring only part of a request, so the bytes so far are kept on the socket
    // and joined to the next ones.
    if (headEnd < 0) {
        socket->setProperty("pending", data);
        return;
    }
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    qsizetype length = 0;
    for (const QByteArray& l : lines)
        if (l.toLower().startsWith("content-length:"))
            length = l.mid(15).trimmed().toLongLong();
    // The 4 is the blank line's "\r\n\r\n": a head ending at 80 with a length of 20 needs 104
    // bytes. Without a Content-Length the body counts as empty.
    if (data.size() < headEnd + 4 + length) {
        socket->setProperty("pending", data);
        return;
    }
    socket->setProperty("pending", QByteArray());
    // "POST /pay/status HTTP/1.1" gives the method and the path; a body that is not a JSON object
    // is recorded as an empty one.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    Request r{first.value(0), QString::fromUtf8(first.value(1)),
              QJsonDocument::fromJson(data.mid(headEnd + 4, length)).object()};
    // Only the first path segment is the key, so "/pay/status" is counted with everything under
    // "/pay". Counting comes before the append, so the first request sees 0.
    const QString key = r.path.section(u'/', 1, 1);
    const int before = count(QLatin1Char('/') + key);
    m_requests.append(r);
    const Answer a = m_script(r, before);
    // The request is already recorded, and the socket stays open until the client leaves.
    if (a.hang)
        return;
    const QByteArray lengthHeader =
        a.unknownLength ? QByteArray() : QByteArray("Content-Length: " + QByteArray::number(a.body.size()) + "\r\n");
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: " + a.contentType +
                            "\r\nConnection: close\r\n" + lengthHeader + "\r\n";
    if (a.trickleMs > 0) {
        // A relay that never falls silent long enough for a silence limit, and never finishes.
        socket->write(head);
        auto* timer = new QTimer(socket);
        // Shared, so the position outlives this call; the timer belongs to the socket and ends
        // with it.
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, body = a.body, sent] {
            if (*sent < body.size())
                socket->write(body.mid((*sent)++, 1));
        });
        timer->start(a.trickleMs);
        return;
    }
    socket->write(head + a.body);
    // Closes only after the pending bytes are written, which also marks the end of a body sent
    // without a length.
    socket->disconnectFromHost();
}
