#pragma once
// The picture of a person or of a registration: a file in the program
// folder's Images folder, stored by its bare file name (column
// `picture_file`) and its type (column `picture_type`: "BMP", "JPG" or
// "GIF").
//
// A newly chosen picture is first only remembered by its full path (the
// source); storing it copies the file into the Images folder under a new
// name made of the tick count and the type's extension. Pictures are only
// ever written there under such names, whatever a stored or imported file
// name holds: a name is reduced to its last part, and "." and ".." are no
// file names.
//
// Main thread only.

#include "database/BaseObject.h"
#include "database/ColumnMap.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace PictureType {
constexpr uint8_t kBmp = 0;
constexpr uint8_t kJpg = 1;
constexpr uint8_t kGif = 2;
} // namespace PictureType

class TQOR_Picture {
public:
    // The Images folder of a program folder, with a trailing '/'.
    static QString ImagesFolder(const QString &programFolder);
    // The Images folder of the program folder the engine works in.
    static QString ImagesFolder(const TNexus_ServerEngine &engine);
    // The last part of a path, after the last '/' or '\'; empty for a text
    // that ends in a separator and for "." and "..".
    static QString FileNamePart(const QString &text);

    uint8_t GetType() const { return m_type; }
    void SetType(uint8_t type);
    // "JPG" gives 1, "BMP" 0, "GIF" 2, in any letter case; any other text
    // leaves the type as it is.
    void SetTypeText(const QString &text);
    // "BMP", "JPG" or "GIF"; "BMP" for any other type.
    QString GetTypeText() const { return TypeText(m_type); }
    // The text the type column holds: the row's own text as it was read
    // (also one that names no type, so that it travels unchanged), or the
    // type's text once the type was set.
    const QString &GetStoredTypeText() const { return m_storedTypeText; }
    // Reads the type column: the text as it is, the type through
    // SetTypeText.
    void ReadStoredTypeText(const QString &text);

    // The bare file name as stored.
    const QString &GetFile() const { return m_file; }
    // Takes the stored name as it is (the loaders clean it afterwards with
    // SetFile).
    void SetStoredFile(const QString &name) { m_file = name; }
    // Full path of the picture: the Images path of the file, or a newly
    // chosen file not yet copied.
    const QString &GetSource() const { return m_source; }
    // Takes the path as the source; its extension (without the point, upper
    // case) sets the type through SetTypeText.
    void SetSource(const QString &path);
    // The file := the file-name part of the text; the source := its path
    // in the Images folder when that is not empty. True when the text held
    // more than its file-name part (a folder, or nothing usable): the owner
    // then stores the cleaned name at once.
    bool SetFile(const QString &text, const QString &imagesFolder);

    // SetFile for the picture of a stored entity: when the text held more
    // than the file name and the owner has a key, the owner is stored at
    // once with the cleaned name; errors of that store are swallowed (the
    // name is stored with the owner's next update).
    void SetFileOf(TBaseObject &owner, const QString &text);
    // Restore for the picture of a stored entity (see SetFileOf).
    void RestoreOf(TBaseObject &owner);

    // The Images path of the file when the file is a plain name and that
    // file exists there; else empty.
    QString GetFilePath(const QString &imagesFolder) const;
    bool Exists(const QString &imagesFolder) const { return !GetFilePath(imagesFolder).isEmpty(); }

    // Copies a newly chosen picture into the Images folder (created when
    // missing). True without a copy when there is no source or the source
    // is a file of the Images folder itself (the file then takes its name).
    // Otherwise the file is copied under a new name (tick count and the
    // type's extension, one that no file there has), which the file then
    // takes, with the source pointing at the copy. False, with file and
    // source as they were, when the folder cannot be created, the source is
    // no file or the copy fails.
    bool Store(const QString &imagesFolder);

    // Remembers the picture's path and drops the picture; Restore brings it
    // back when no other picture was taken meanwhile (the person dialog's
    // remove and undo). Restore gives SetFile's answer (false when nothing
    // was restored).
    void Detach(const QString &imagesFolder);
    bool Restore(const QString &imagesFolder);
    const QString &GetRemembered() const { return m_remembered; }

    // The import merge: when the imported picture's file exists in the
    // Images folder and its name differs from the stored one (letter case
    // counting), the stored picture takes its type and name. True when it
    // did.
    bool MergeFrom(const TQOR_Picture &imported, const QString &imagesFolder);

    // The two stored columns over the owner's picture member: picture_file
    // and picture_type (see GetStoredTypeText).
    template <class Entity>
    static std::vector<TColumn> Columns(TQOR_Picture Entity::*member);

private:
    static QString TypeExtension(uint8_t type);
    static QString TypeText(uint8_t type);

    uint8_t m_type = PictureType::kBmp;
    QString m_storedTypeText = TypeText(PictureType::kBmp);
    QString m_file;
    QString m_source;
    QString m_remembered;
};

template <class Entity>
std::vector<TColumn> TQOR_Picture::Columns(TQOR_Picture Entity::*member)
{
    using namespace ColumnMap::Detail;
    const auto makeDefault = [] { return TQOR_Picture(); };
    TColumn file = Base("picture_file", TColumnKind::Text, member, makeDefault, TColumnUse::ReadWrite);
    file.bind = [member](const TBaseObject &entity, TSqliteStatement &statement, int parameter) {
        statement.BindText(parameter, (As<Entity>(entity).*member).GetFile());
    };
    file.read = [member](TBaseObject &entity, const TNexusQuery &query, int field) {
        (As<Entity>(entity).*member).SetStoredFile(query.FieldText(field));
    };
    TColumn type = Base("picture_type", TColumnKind::Text, member, makeDefault, TColumnUse::ReadWrite);
    type.bind = [member](const TBaseObject &entity, TSqliteStatement &statement, int parameter) {
        statement.BindText(parameter, (As<Entity>(entity).*member).GetStoredTypeText());
    };
    type.read = [member](TBaseObject &entity, const TNexusQuery &query, int field) {
        (As<Entity>(entity).*member).ReadStoredTypeText(query.FieldText(field));
    };
    return {file, type};
}

// The picture operations of an entity with a picture (persons and
// registrations), on its member m_picture; the owner is the entity itself.
template <class Owner>
class TPictureOwner {
public:
    void SetPictureTypeText(const QString &text) { m_picture.SetTypeText(text); }
    QString GetPictureTypeText() const { return m_picture.GetTypeText(); }
    uint8_t GetPictureType() const { return m_picture.GetType(); }
    // The chosen file, kept by its full path until StorePictureFile copies
    // it; its extension sets the type.
    void SetPictureSource(const QString &path) { m_picture.SetSource(path); }
    const QString &GetPictureSource() const { return m_picture.GetSource(); }
    const QString &GetPictureFile() const { return m_picture.GetFile(); }
    // Takes the file-name part as the picture's name; a text that held a
    // folder is stored cleaned at once (see TQOR_Picture::SetFileOf).
    void SetPictureFile(const QString &text) { m_picture.SetFileOf(Self(), text); }
    QString GetPictureFilePath() const { return m_picture.GetFilePath(ImagesFolder()); }
    bool PictureExists() const { return !GetPictureFilePath().isEmpty(); }
    bool StorePictureFile() { return m_picture.Store(ImagesFolder()); }
    void DetachPicture() { m_picture.Detach(ImagesFolder()); }
    void RestorePicture() { m_picture.RestoreOf(Self()); }
    // The program folder's Images folder.
    QString ImagesFolder() const { return TQOR_Picture::ImagesFolder(Self().GetEngine()); }

protected:
    TQOR_Picture m_picture;

private:
    Owner &Self() { return static_cast<Owner &>(*this); }
    const Owner &Self() const { return static_cast<const Owner &>(*this); }
};
