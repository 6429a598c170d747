#pragma once
// The folders of an export: the category folder under the folder the user chose ("/短信恢复",
// "/图片恢复" ...) and, for pages, flat copies of the page resources ("css", "images", "js")
// beside them. Existing folders are reused and existing files never replaced.

#include <QString>

class ExportFolders {
public:
    // The category folders.
    static const QString contacts;      // "/联系人恢复"
    static const QString sms;           // "/短信恢复"
    static const QString wchat;         // "/微信聊天记录恢复"
    static const QString thumbnails;    // "/图片恢复"
    static const QString mqqPhotos;     // "/QQ图片"
    static const QString wchatPhotos;   // "/微信图片"
    static const QString otherPhotos;   // "/其他图片"

    struct Prepared {
        QString path;                    // the chosen folder + the category folder
        bool folderMade = false;         // the category folder exists (made or reused)
        bool resourcesMissing = false;   // a resource folder of the working directory is missing
        bool resourcesCopied = false;    // every resource file is in place
        bool ok() const { return folderMade && resourcesCopied && !resourcesMissing; }
    };

    // Makes `chosen` (one level) when missing, then `chosen` + `category`, level by level (a
    // category may name a folder inside its folder: "/微信聊天记录恢复/<account>"). With `tempDir` not
    // empty the resource folders follow, in the order css, images, js: each made, then its files
    // copied flat from `tempDir` + "/" + name (an existing file stays). A missing resource folder
    // of `tempDir` ends the preparation there (the folders made so far stay).
    static Prepared prepare(const QString& chosen, const QString& category, const QString& tempDir = QString());

    // The folder meant by a path the user chose: the path itself, or the folder of an existing
    // file it names.
    static QString folderOf(const QString& chosen);

    ExportFolders() = delete;
};
