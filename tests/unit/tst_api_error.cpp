// The error model: which server texts a person may see, how a failed answer's
// body becomes the AppError's message and code, and the chat-stream error rule.
#include "data/api_error.h"

#include "core/json.h"

#include <QJsonArray>
#include <QtTest>

using OptString = std::optional<QString>;
// QTest keeps each table cell as a metatype value, so the optional has to be declared as one
// before addColumn and QFETCH can take it.
Q_DECLARE_METATYPE(OptString)

namespace {
// A cell's type must match its column exactly. A bare std::nullopt or QString would not be an
// OptString, so the tables go through these two helpers.
OptString none() { return std::nullopt; }
OptString some(const QString& s) { return s; }
}  // namespace

// QTest runs the private slots as tests. A slot ending in _data fills the table for the slot with
// the same stem, which then runs once per row. The slots share no members, so they can be changed
// or run singly.
class TestApiError : public QObject {
    Q_OBJECT
private slots:
    // The rows fix the order of the steps: blanks are trimmed first, then the 300-unit limit is
    // applied to what is left. A text over the limit is refused whole, not cut short, and a blank
    // one counts as no message.
    void sanitize_data()
    {
        QTest::addColumn<OptString>("input");
        QTest::addColumn<OptString>("expected");
        QTest::newRow("none") << none() << none();
        QTest::newRow("plain") << some("名称已存在") << some("名称已存在");
        // Besides ASCII blanks, the ideographic space U+3000 in front and the no-break space
        // U+00A0 at the end have to go.
        QTest::newRow("trimmed incl. BOM and ideographic space")
            << some(QString::fromUtf8("\xEF\xBB\xBF\xE3\x80\x80 名称已存在\n\t\xC2\xA0")) << some("名称已存在");
        QTest::newRow("300 units kept") << some(QString(300, u'a')) << some(QString(300, u'a'));
        QTest::newRow("301 units refused") << some(QString(301, u'a')) << none();
        QTest::newRow("300 after trimming kept") << some("  " + QString(300, u'b') + "  ")
                                                 << some(QString(300, u'b'));
        // A character outside the BMP counts as two units.
        QTest::newRow("surrogate pair counts two") << some(QString(299, u'c') + QString::fromUtf8("\xF0\x9F\x98\x80"))
                                                   << none();
        QTest::newRow("blank only") << some(" \t\n\u3000") << none();
        QTest::newRow("empty") << some("") << none();
        QTest::newRow("token=") << some("bad url ?token=abc") << none();
        QTest::newRow("Bearer ") << some("header Bearer abc rejected") << none();
        QTest::newRow("angle bracket") << some("<html>oops</html>") << none();
        // The markers are matched with their exact case, and the blank belongs to "Bearer ". These
        // three rows are near misses that must stay visible.
        QTest::newRow("lower-case bearer is shown") << some("bearer abc") << some("bearer abc");
        QTest::newRow("Token= other case is shown") << some("Token=abc") << some("Token=abc");
        QTest::newRow("Bearer without blank is shown") << some("Bearer:x") << some("Bearer:x");
    }
    void sanitize()
    {
        QFETCH(OptString, input);
        QFETCH(OptString, expected);
        QCOMPARE(sanitizeApiMessage(input), expected);
    }

    void fallbackByStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("400") << 400 << "请求参数有误，请检查后重试。";
        QTest::newRow("401") << 401 << "登录已过期，请重新登录。";
        QTest::newRow("403") << 403 << "当前账号没有此操作权限。";
        QTest::newRow("404") << 404 << "内容不存在，或当前账号无权访问。";
        QTest::newRow("409") << 409 << "操作与当前状态冲突，请刷新后重试。";
        QTest::newRow("413") << 413 << "文件过大，请选择较小的文件。";
        QTest::newRow("422") << 422 << "提交的内容未通过校验，请检查后重试。";
        QTest::newRow("429") << 429 << "请求过于频繁，请稍后重试。";
        QTest::newRow("503") << 503 << "服务暂时不可用，请稍后重试。";
        // 500, 301 and 402 have no text of their own and share the general one, so a status
        // outside the list still gives a person something to read.
        QTest::newRow("500") << 500 << "操作暂时未完成，请稍后重试。";
        QTest::newRow("301") << 301 << "操作暂时未完成，请稍后重试。";
        QTest::newRow("402") << 402 << "操作暂时未完成，请稍后重试。";
    }
    void fallbackByStatus()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QCOMPARE(fallbackApiMessage(status), text);
    }

    // A text in message is taken first, then a text in detail. A validation list counts only when
    // neither is text. Whatever is taken must still pass the sanitizing rules, otherwise the
    // status text is shown.
    void errorOfAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<OptString>("code");
        const QString notFound = "内容不存在，或当前账号无权访问。";
        QTest::newRow("404 empty body") << 404 << "" << notFound << none();
        QTest::newRow("404 plain text") << 404 << "Not Found" << notFound << none();
        QTest::newRow("404 json array") << 404 << "[{\"msg\":\"x\"}]" << notFound << none();
        QTest::newRow("404 scalar json") << 404 << "\"gone\"" << notFound << none();
        // decode throws on this body, as decodeRules shows. Building the AppError must absorb that
        // and fall back to the status text, or the real failure would be hidden by a parse
        // failure.
        QTest::newRow("broken json") << 404 << "{\"detail\":" << notFound << none();
        QTest::newRow("leading blanks before object") << 404 << " \n {\"detail\":\"找不到\"}" << "找不到" << none();
        QTest::newRow("detail text trimmed") << 400 << "{\"detail\":\"  名称不能为空 \"}" << "名称不能为空" << none();
        QTest::newRow("error object with code and message")
            << 409 << "{\"error\":{\"code\":\"conflict\",\"message\":\"  已被占用  \"}}" << "已被占用" << some("conflict");
        QTest::newRow("error member text: outer read")
            << 400 << "{\"error\":\"bad\",\"message\":\"外层消息\",\"code\":\"E1\"}" << "外层消息" << some("E1");
        // Message and code are looked up separately: the message comes from the inner object,
        // while the code, absent there, is taken from the outer one.
        QTest::newRow("outer error_code when inner has none")
            << 400 << "{\"error\":{\"message\":\"内层\"},\"error_code\":\"OUTER\"}" << "内层" << some("OUTER");
        // The order for codes is inner error_code, inner code, then the outer members, so A wins
        // over B and C. No message exists here, hence the status text.
        QTest::newRow("inner error_code beats code")
            << 400 << "{\"error\":{\"error_code\":\"A\",\"code\":\"B\"},\"error_code\":\"C\"}"
            << "请求参数有误，请检查后重试。" << some("A");
        QTest::newRow("null code skipped")
            << 400 << "{\"error_code\":null,\"code\":\"B\"}" << "请求参数有误，请检查后重试。" << some("B");
        QTest::newRow("numeric error_code") << 400 << "{\"error_code\":1001}" << "请求参数有误，请检查后重试。"
                                            << some("1001");
        QTest::newRow("code kept with fallback message")
            << 503 << "{\"code\":\"maintenance\",\"message\":\"<b>down</b>\"}" << "服务暂时不可用，请稍后重试。"
            << some("maintenance");
        QTest::newRow("422 detail array")
            << 422
            << "{\"detail\":[{\"loc\":[\"body\",\"name\"],\"msg\":\"名称必填\"},{\"loc\":[\"body\"],\"msg\":\"邮箱无效\"}]}"
            << "名称必填；邮箱无效" << none();
        // An entry's text may stand under msg or message. At most three are joined with the
        // full-width semicolon, so the fourth is left out.
        QTest::newRow("message array of four: first three")
            << 422 << "{\"message\":[{\"msg\":\"一\"},{\"msg\":\"二\"},{\"message\":\"三\"},{\"msg\":\"四\"}]}"
            << "一；二；三" << none();
        QTest::newRow("message array and detail text: detail wins")
            << 422 << "{\"message\":[{\"msg\":\"一\"}],\"detail\":\"详情\"}" << "详情" << none();
        QTest::newRow("empty message array and detail text")
            << 422 << "{\"message\":[],\"detail\":\"详情\"}" << "详情" << none();
        QTest::newRow("rejected validation entry dropped alone")
            << 422 << "{\"detail\":[{\"msg\":\"<script>\"},{\"msg\":\"第二条\"}]}" << "第二条" << none();
        // Only the first entry yields a text. The number 7 is no object, 3 is no text and the last
        // msg is empty; each is skipped without spoiling the list.
        QTest::newRow("msg null falls back to message")
            << 422 << "{\"detail\":[{\"msg\":null,\"message\":\"备用\"},7,{\"msg\":3},{\"msg\":\"\"}]}" << "备用" << none();
        QTest::newRow("message text and detail array: no list")
            << 422 << "{\"message\":\"文本\",\"detail\":[{\"msg\":\"x\"}]}" << "文本" << none();
        // The choice between message and detail is made before sanitizing. Once message is text it
        // is the candidate, and its refusal leads to the status text, not on to detail.
        QTest::newRow("rejected message text, detail text not consulted")
            << 400 << "{\"message\":\"see token=abc\",\"detail\":\"详情\"}" << "请求参数有误，请检查后重试。" << none();
        QTest::newRow("non-text message then detail text")
            << 400 << "{\"message\":5,\"detail\":\"详情\"}" << "详情" << none();
        QTest::newRow("Bearer in validation only")
            << 401 << "{\"detail\":[{\"msg\":\"Bearer abc\"}]}" << "登录已过期，请重新登录。" << none();
        QTest::newRow("301 message exactly") << 422 << QString("{\"detail\":\"%1\"}").arg(QString(301, u'x'))
                                             << "提交的内容未通过校验，请检查后重试。" << none();
    }
    void errorOfAnswer()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, message);
        QFETCH(OptString, code);
        const AppError error = appErrorForAnswer(status, body);
        QCOMPARE(error.message(), message);
        QCOMPARE(error.status(), std::optional<int>(status));
        QCOMPARE(error.code(), code);
    }

    // Parsing keeps all four entries and the detail text side by side. The cut to three and the
    // preference for detail come later, when the AppError is built.
    void parsedKeepsTheWholeValidationList()
    {
        const ParsedApiError parsed = parseApiError(
            "{\"message\":[{\"msg\":\"一\"},{\"msg\":\"二\"},{\"msg\":\"三\"},{\"msg\":\"四\"}],\"detail\":\"详情\"}");
        QCOMPARE(parsed.message, some("详情"));
        QCOMPARE(parsed.validation, QStringList({"一", "二", "三", "四"}));
        QVERIFY(parseApiError("[]") == ParsedApiError::empty());
        QVERIFY(parseApiError("{}") == ParsedApiError::empty());
    }

    // decode has two ways to fail: text that does not start like an object or array gives no
    // value, while text that starts like one but is broken throws. Callers have to handle both.
    void decodeRules()
    {
        QVERIFY(!apierror_detail::decode("   ").has_value());
        QVERIFY(!apierror_detail::decode("42").has_value());
        QCOMPARE(apierror_detail::decode(" [1]")->toArray().size(), 1);
        QVERIFY_THROWS_EXCEPTION(json::DecodeError, apierror_detail::decode("{oops"));
        // Being a non-empty array is enough, even with a plain number inside. Unusable entries are
        // dropped later, when the texts are gathered.
        QVERIFY(apierror_detail::looksLikeValidationArray(QJsonArray{1}));
        QVERIFY(!apierror_detail::looksLikeValidationArray(QJsonArray{}));
        QVERIFY(!apierror_detail::looksLikeValidationArray(QJsonValue("x")));
    }

    // Stream errors follow a looser rule than sanitizeApiMessage: up to 500 units, no trimming,
    // and angle brackets pass. The "Bearer " and "token=" markers are still refused, and a refusal
    // gives one fixed text, as no status is at hand.
    void streamError_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("shown");
        const QString fixed = "本次回复未完成，请稍后重试。";
        QTest::newRow("plain") << QJsonValue("模型超时") << "模型超时";
        QTest::newRow("500 units shown") << QJsonValue(QString(500, u'e')) << QString(500, u'e');
        QTest::newRow("501 units refused") << QJsonValue(QString(501, u'e')) << fixed;
        QTest::newRow("not trimmed") << QJsonValue("  x ") << "  x ";
        QTest::newRow("angle bracket allowed") << QJsonValue("a<b") << "a<b";
        QTest::newRow("Bearer ") << QJsonValue("Bearer xyz") << fixed;
        QTest::newRow("token=") << QJsonValue("?token=1") << fixed;
        QTest::newRow("empty") << QJsonValue("") << fixed;
        QTest::newRow("number") << QJsonValue(3) << fixed;
        // Undefined is what QJsonObject returns for an absent key, so a caller can pass the
        // looked-up member on without testing for it first.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << fixed;
    }
    void streamError()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, shown);
        QCOMPARE(safeStreamError(value), shown);
    }

    // Only an AppError's own text is shown. Other exceptions, even a JSON fault, become the
    // connection text so that technical wording stays off the screen. A null pointer must be
    // caught beforehand, since rethrowing one is undefined behaviour.
    void failureMessageOfAnyFailure()
    {
        QCOMPARE(failureMessage(std::make_exception_ptr(AppError("服务端文本", 400))), QString("服务端文本"));
        QCOMPARE(failureMessage(std::make_exception_ptr(json::DecodeError("bad json"))),
                 QString("连接暂时未完成，请检查网络后重试。"));
        QCOMPARE(failureMessage(std::make_exception_ptr(std::runtime_error("x"))), kConnectionFailedText);
        QCOMPARE(failureMessage(nullptr), kConnectionFailedText);
        const AppError plain("只有文本");
        QVERIFY(!plain.status().has_value());
        QVERIFY(!plain.code().has_value());
        QCOMPARE(QString::fromUtf8(plain.what()), QString("只有文本"));
    }
};

QTEST_GUILESS_MAIN(TestApiError)
#include "tst_api_error.moc"
