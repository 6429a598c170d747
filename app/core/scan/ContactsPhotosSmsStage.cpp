#include "scan/ContactsPhotosSmsStage.h"

#include "scan/ContactRules.h"
#include "scan/CorrespondentNames.h"
#include "sources/InfoPlistReader.h"
#include "scan/ProgressMonitor.h"
#include "scan/ScanConsoleLogger.h"
#include "scan/ScanEvents.h"
#include "scan/ScanStop.h"
#include "scan/SmsReadBackReader.h"
#include "sources/SqliteConnection.h"
#include "sources/StoredDatabase.h"
#include "sources/StoredFile.h"

#include <valtrix/base/Incident.h>
#include <valtrix/base/StringFacility.h>
#include <valtrix/base/Timer.h>
#include <valtrix/carve/SeekProgressIndicator.h>
#include <valtrix/carve/MendedSource.h>
#include <valtrix/contacts/AbCutPeople.h>
#include <valtrix/contacts/AbLivePeople.h>
#include <valtrix/contacts/IosAddressBookSeeker.h>
#include <valtrix/sms/SmsSeeker.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/thumbs/IthmbExtractor.h>

#include <QDateTime>
#include <QDir>
#include <QImage>

#include <algorithm>
#include <memory>
#include <vector>

using tarvo::common::Incident;

namespace {

const char* const SMS_KIND_TEXT = "正在扫描短信，请稍后...";
const IndicatorKind KIND_SMS = IndicatorKind::Sms;
const IndicatorKind KIND_CONTACTS = IndicatorKind::Contacts;
const IndicatorKind KIND_THUMBNAILS = IndicatorKind::Thumbnails;

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// A database the recovery read only in part: what it gave up, in the library's words.
ScanFailure readInPart(ScanCategory category, const QString& relativePath, const std::string& part) {
    return ScanFailure::ofPart(category, relativePath, QStringLiteral("read in part: ") + QString::fromStdString(part));
}

// A database or cache the recovery refused, with the library's reason.
ScanFailure refused(ScanCategory category, const QString& relativePath, const Incident& incident) {
    return {category, relativePath, QStringLiteral("the recovery could not read it: ") + ScanFailure::reasonOf(incident),
            ScanFailureKind::DatabaseUnreadable};
}

} // namespace

const QString& ContactsPhotosSmsStage::contactsStatus() {
    static const QString text = QStringLiteral("正在扫描联系人，请稍后...");
    return text;
}

const QString& ContactsPhotosSmsStage::thumbnailsStatus() {
    static const QString text = QStringLiteral("正在查找图片，请稍后...");
    return text;
}

const QString& ContactsPhotosSmsStage::smsStatus() {
    static const QString text = QString::fromUtf8(SMS_KIND_TEXT);
    return text;
}

bool ContactsPhotosSmsStage::isAddressBook(const QString& relativePath) {
    return relativePath.endsWith(QLatin1String("AddressBook.sqlitedb"));
}

bool ContactsPhotosSmsStage::isThumbnailCache(const QString& relativePath) {
    // The extension in any letter case, as the classifier takes it.
    return relativePath.endsWith(QLatin1String("ithmb"), Qt::CaseInsensitive) &&
           relativePath.right(10).startsWith(QLatin1String("4031"));
}

bool ContactsPhotosSmsStage::isSmsDatabase(const QString& relativePath) {
    return relativePath.endsWith(QLatin1String("sms.db"));
}

void ContactsPhotosSmsStage::run(ScanContext& context) {
    const BackupFileSet& files = context.files.systemFiles;
    const QString& backup = context.files.backupDir;
    keptThumbnails = 0;
    for (const auto& entry : files) {
        if (context.stop.stopRequested()) return;
        if (!isAddressBook(entry.first)) continue;
        // Kept for the SMS pass, which names correspondents from the last address book.
        const bool readable = context.storedFileReadable(ScanCategory::Contacts, entry.first, entry.second);
        addressBook = std::make_unique<StoredDatabase>(readable ? prepare(context, ScanCategory::Contacts, entry.first, entry.second)
                                                                : StoredDatabase());
        addressBookFile = entry.first;
        scanContacts(context, entry.first, addressBook->path());
    }
    for (const auto& entry : files) {
        if (context.stop.stopRequested()) return;
        if (!isThumbnailCache(entry.first)) continue;
        const bool readable = context.storedFileReadable(ScanCategory::Photos, entry.first, entry.second);
        scanThumbnails(context, entry.first, readable ? StoredFile::locate(backup, entry.second) : QString());
    }
    backupMade = backupTime(backup);
    for (const auto& entry : files) {
        if (context.stop.stopRequested()) return;
        if (!isSmsDatabase(entry.first)) continue;
        const bool readable = context.storedFileReadable(ScanCategory::Sms, entry.first, entry.second);
        const StoredDatabase sms =
            readable ? prepare(context, ScanCategory::Sms, entry.first, entry.second) : StoredDatabase();
        scanSms(context, entry.first, sms.path());
    }
    addressBook.reset();
    addressBookFile.clear();
}

long long ContactsPhotosSmsStage::backupTime(const QString& backupDir) {
    BackupInfo info;
    if (backupDir.isEmpty() || !InfoPlistReader::read(QDir(backupDir).filePath(QStringLiteral("Info.plist")), info))
        return 0;
    const QDateTime made = QDateTime::fromString(QString::fromStdString(info.lastBackupDate), Qt::ISODate);
    return made.isValid() ? made.toSecsSinceEpoch() : 0;
}

StoredDatabase ContactsPhotosSmsStage::prepare(ScanContext& context, ScanCategory category,
                                               const QString& relativePath, const QString& storedName) {
    StoredDatabase db = StoredDatabase::prepare(context.files, relativePath, storedName, context.scratchDir);
    if (!db.warning().isEmpty()) {
        // Read as stored, without the rows of its log: a failure of the database.
        context.events.console("Warning: " + utf8(relativePath) + ": " + utf8(db.warning()));
        context.events.failed({category, relativePath, db.warning(), ScanFailure::partKindOf(db.warning())});
    }
    return db;
}

void ContactsPhotosSmsStage::scanContacts(ScanContext& context, const QString& relativePath, const QString& path) {
    context.events.status(contactsStatus());
    context.stop.pause(context.timing.statusPause);

    Incident incident;
    std::vector<std::shared_ptr<tarvo::sqlite::iab::AbPersonFullTextSearchContent>> rows;
    tarvo::sqlite::iab::AbLivePeople people;
    // Of a copy cut short, the people with what survives of them.
    std::vector<tarvo::sqlite::iab::AbLivePerson> survivingPeople;
    bool cutShort = false;
    bool peopleByShape = false;  // the people table found by its rows' shape in a mended copy
    if (path.isEmpty()) {
        incident.set(-1, "address book not in the backup", "ContactsPhotosSmsStage", "scanContacts", __LINE__);
    } else {
        // A damaged header, a cut file or a lost first page: read through a copy mended from
        // its pages.
        const tarvo::sqlite::MendedSource source(utf8(path), tarvo::sqlite::iab::AbLivePeople::knownLayouts(),
                                                 utf8(context.scratchDir));
        // A file that is no database is reported once, as refused, below.
        if (source.mended()) {
            context.events.console("Warning: address book damaged: " + source.damage());
            const QString damage = QString::fromStdString(source.damage());
            context.events.failed({ScanCategory::Contacts, relativePath, damage, ScanFailure::partKindOf(damage)});
        }
        tarvo::sqlite::iab::IosAddressBookSeeker seeker(source.path());
        tarvo::sqlite::SeekProgressIndicator indicator;
        seeker.registerSeekAbPFTSCProgressIndicator(&indicator);
        ProgressMonitor monitor(KIND_CONTACTS, nullptr, contactsStatus(), ProgressMonitor::readerOf(indicator),
                                context.events, context.timing.monitorPeriod);
        monitor.start();
        seeker.seek(context.threads, incident);
        monitor.stop();
        rows = seeker.getAbPFTSCs();
        for (const std::string& part : seeker.getPartialFailures()) {
            context.events.console("Warning: address book read in part: " + part);
            context.events.failed(readInPart(ScanCategory::Contacts, relativePath, part));
        }
        // Its image of the file goes before the people table's is read.
        seeker.reset();
        // The people table is the other witness: a person it holds is shown live whatever
        // became of their search entry.
        people.read(source.path(), source.madeUp().any());
        if (!people.readInPart().empty()) {
            context.events.console("Warning: address book read in part: " + people.readInPart());
            context.events.failed(readInPart(ScanCategory::Contacts, relativePath, people.readInPart()));
        }
        if (source.madeUp().any()) {
            cutShort = true;
            survivingPeople = people.people();
            const std::string cut = tarvo::sqlite::iab::AbCutPeople::keepWhatSurvives(survivingPeople);
            if (!cut.empty()) {
                context.events.console("Warning: address book read in part: " + cut);
                context.events.failed(readInPart(ScanCategory::Contacts, relativePath, cut));
            }
        }
        for (const std::string& table : source.tablesByShape())
            peopleByShape = peopleByShape ||
                            (table.size() == 8 && tarvo::common::StringFacility::startsWith(table, "ABPerson", true));
        if (!people.problem().empty() && (incident.succeeded() || !people.people().empty())) {
            context.events.console("Warning: address book people: " + people.problem());
            context.events.failed(readInPart(ScanCategory::Contacts, relativePath, people.problem()));
        }
    }
    if (!incident.succeeded()) {
        context.events.console("Error: address book not read: " + incident.toString("; "));
        // An unreadable file was reported when it was found.
        if (!path.isEmpty() && people.people().empty())
            context.events.failed(refused(ScanCategory::Contacts, relativePath, incident));
        else if (!path.isEmpty())
            context.events.failed(readInPart(ScanCategory::Contacts, relativePath,
                                             "the search copy of the address book could not be read: " +
                                                 incident.getMessage()));
    }

    const ContactRules::BookAgreement agreement =
        ContactRules::addAddressBook(contacts, rows, cutShort ? survivingPeople : people.people(), people.peopleRead());
    if (!agreement.agrees() && incident.succeeded()) {
        // The search copy is the damaged one where the people table was read as the file's
        // schema describes it; where that table itself was read from its pages or found by its
        // rows' shape (a damage reported on its own), neither copy is blamed.
        std::string text = people.peopleReadBySqlite() && !peopleByShape
                               ? "the search copy of the address book is damaged:"
                               : "the people table and the search copy of the address book disagree:";
        const char* separator = " ";
        auto part = [&](unsigned count, const char* what) {
            if (count == 0) return;
            text += separator + std::to_string(count) + what;
            separator = ", ";
        };
        part(agreement.withoutSearchEntry, " people shown from the people table alone");
        part(agreement.otherNames, " people whose search entry holds other names");
        part(agreement.withoutPerson, " search entries of no person in the people table");
        context.events.console("Warning: " + text);
        context.events.failed(readInPart(ScanCategory::Contacts, relativePath, text));
    }
    // The carved rows and the people are in the list now.
    rows = {};
    people = tarvo::sqlite::iab::AbLivePeople();
    context.events.contactsFound(contacts);
}

void ContactsPhotosSmsStage::scanThumbnails(ScanContext& context, const QString& relativePath, const QString& path) {
    context.events.status(thumbnailsStatus());
    context.stop.pause(context.timing.statusPause);

    Incident incident;
    tarvo::ithmb::IthmbExtractor extractor;
    if (!path.isEmpty()) {
        extractor.open(utf8(path), tarvo::ithmb::IthmbExtractor::ITHMBCODE_4031, incident);
        if (!incident.succeeded()) {
            context.events.console("Error: " + incident.toString("; "));
            context.events.failed(refused(ScanCategory::Photos, relativePath, incident));
        }
    } else {
        incident.set(-1, "thumbnail cache not readable", "ContactsPhotosSmsStage", "scanThumbnails", __LINE__);
    }

    std::vector<QImage> thumbnails;
    if (incident.succeeded()) {
        const unsigned frames = extractor.getBmpFileNum();
        const unsigned size = extractor.getBmpFileSize();
        // Frames beyond the scan's limit are counted, not decoded: memory stays bounded
        // whatever the cache's size.
        const unsigned room = keptThumbnails < maxThumbnails ? maxThumbnails - keptThumbnails : 0;
        const unsigned kept = std::min(frames, room);
        std::vector<char> bmp(size);
        thumbnails.reserve(kept);
        for (unsigned i = 0; i < kept; ++i) {
            if (context.stop.stopRequested()) break;
            extractor.extractBmpFileContent(i, bmp.data(), incident);
            if (!incident.succeeded()) {
                context.events.console("Error: " + incident.toString("; "));
                ScanFailure failure = refused(ScanCategory::Photos, relativePath, incident);
                failure.reason = QStringLiteral("frames from %1 of %2 not read: ").arg(i + 1).arg(frames) + failure.reason;
                failure.kind = ScanFailureKind::ThumbnailsUnread;
                failure.count = frames - i;
                context.events.failed(std::move(failure));
                break;
            }
            // Decoded from memory: no frame file is written anywhere.
            thumbnails.push_back(QImage::fromData(reinterpret_cast<const uchar*>(bmp.data()),
                                                  static_cast<int>(size), "BMP"));
        }
        keptThumbnails += static_cast<unsigned>(thumbnails.size());
        if (frames > kept) {
            const std::string text = std::to_string(frames) + " thumbnails, " + std::to_string(frames - kept) +
                                     " not kept (a scan keeps " + std::to_string(maxThumbnails) + ")";
            context.events.console("Warning: " + utf8(relativePath) + " holds " + text);
            context.events.failed({ScanCategory::Photos, relativePath,
                                   QStringLiteral("the cache holds ") + QString::fromStdString(text),
                                   ScanFailureKind::ThumbnailsNotKept, frames - kept});
        }
    }
    extractor.close();

    context.stop.pause(context.timing.resultPause);
    context.events.progress(KIND_THUMBNAILS, 0, 100, std::string(), std::string());
    context.events.thumbnailsFound(std::move(thumbnails));
}

void ContactsPhotosSmsStage::scanSms(ScanContext& context, const QString& relativePath, const QString& path) {
    context.events.status(smsStatus());
    context.stop.pause(context.timing.statusPause);
    if (path.isEmpty()) {
        // Reported as unreadable when it was found.
        context.events.console("Error: sms.db not in the backup");
        return;
    }

    ++smsPasses;
    const std::string target = context.scratchDir.isEmpty()
        ? std::string()
        : utf8(QDir(context.scratchDir).filePath(QStringLiteral("sms-result-%1.db").arg(smsPasses)));
    SmsScanResult result;
    // What the recovery refuses or gives up reaches the console.
    ScanConsoleLogger logger(context.events);
    result.seeker = std::make_unique<tarvo::sqlite::isms::SmsSeeker>(utf8(path), target, &logger);
    if (backupMade != 0) result.seeker->setBackupTime(backupMade);
    // A damaged sms.db is mended in a copy of the scan's own, never beside the backup's file.
    result.seeker->setScratchDir(utf8(context.scratchDir));

    tarvo::sqlite::SeekProgressIndicator indicator;
    result.seeker->registerSeekSmsMessageProgressIndicator(&indicator);
    ProgressMonitor monitor(KIND_SMS, nullptr, smsStatus(), ProgressMonitor::readerOf(indicator), context.events,
                            context.timing.monitorPeriod);
    monitor.start();
    tarvo::common::Timer timer;
    Incident incident;
    result.seeker->seek(context.threads, incident);
    monitor.stop();
    // The seeker must not report to the indicator and the logger once they are gone.
    result.seeker->registerSeekSmsMessageProgressIndicator(nullptr);
    result.seeker->setLogger(nullptr);
    // The session keeps the results, not the source's image and the carving's indexes.
    result.seeker->releaseSource();
    for (const std::string& part : result.seeker->getPartialFailures()) {
        context.events.console("Warning: sms.db read in part: " + part);
        ScanFailure failure = readInPart(ScanCategory::Sms, relativePath, part);
        if (failure.kind == ScanFailureKind::CorrespondentsUnread) {
            // Counted by the messages it leaves without a number; where it leaves none, the
            // table is one part of the database not read.
            failure.count = static_cast<std::size_t>(result.seeker->getMessagesWithoutCorrespondent());
            if (failure.count == 0) {
                failure.kind = ScanFailureKind::DatabaseReadInPart;
                failure.count = 1;
            }
        }
        context.events.failed(std::move(failure));
    }

    if (!incident.succeeded()) {
        context.events.console(incident.toString("; "));
        context.events.failed(refused(ScanCategory::Sms, relativePath, incident));
        context.events.smsFound(std::move(result));
        return;
    }

    // The correspondents' names: the last address book of the backup (with its log), read-only.
    SqliteConnection book;
    const QString bookPath = addressBook ? addressBook->path() : QString();
    if (!bookPath.isEmpty()) {
        Incident openIncident;
        book = SqliteConnection(tarvo::sqlite::baseapi::SqliteAssistant::openDatabaseReadOnly(utf8(bookPath), openIncident));
    }
    CorrespondentNames names(book.get(), contacts);
    result.readBack = SmsReadBackReader::load(result.seeker->getTargetDb(), names);
    result.seekSucceeded = true;
    book.close();
    if (!names.addressBookProblem().empty()) {
        context.events.console("Warning: correspondents not named from the address book: " + names.addressBookProblem());
        context.events.failed({ScanCategory::Sms, addressBookFile,
                               QStringLiteral("correspondents not named from it: ") +
                                   QString::fromStdString(names.addressBookProblem()),
                               ScanFailureKind::NamesUnread});
    }

    context.stop.pause(context.timing.resultPause);
    context.events.smsFound(std::move(result));
    context.events.console("Total used: " + tarvo::common::Timer::format(timer.elapsed()));
}
