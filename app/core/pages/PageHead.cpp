#include "pages/PageHead.h"

QByteArray PageHead::build(const char* ownStylesheet, int blanks, const std::array<bool, kElements>* spacedBefore) {
    const QByteArray stylesheet = QByteArray("<link href=\"") + ownStylesheet + "\" rel=\"stylesheet\">";
    const char* const elements[kElements] = {
        "<!DOCTYPE html>",
        "<html lang=\"en\">",
        "<head>",
        "<meta charset=\"utf-8\">",
        "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
        "<title>聊天界面</title>",
        "<link href=\"css/bootstrap.css\" rel=\"stylesheet\">",
        stylesheet.constData(),
        "<script src=\"js/jquery-1.11.3.min.js\"></script>",
        "</head>",
        "<body>",
        "<div class=\"container\">",
    };
    QByteArray head;
    for (int i = 0; i < kElements; ++i) {
        if (i > 0 && (!spacedBefore || (*spacedBefore)[i])) head.append(blanks, ' ');
        head.append(elements[i]);
    }
    return head;
}
