#include <valtrix/wechat/WchatLayouts.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

const std::vector<KnownLayout>& WchatLayouts::known() {
    // The client declares Friend's ShortPY TEXT but stores blobs in it as well: the layout
    // leaves it untyped, so that it takes both.
    static const std::vector<KnownLayout> layouts{
        {"Friend",
         "CREATE TABLE Friend (TableVer INTEGER DEFAULT 1 , UsrName TEXT PRIMARY KEY , NickName TEXT , "
         "Uin INTEGER DEFAULT 0 , Email TEXT , Mobile TEXT , Sex INTEGER DEFAULT 0 , FullPY TEXT , "
         "ShortPY , Img TEXT , Type INTEGER DEFAULT 0 , LastChatTime INTEGER DEFAULT 0 , "
         "Draft TEXT DEFAULT '' )",
         false},
        {"Friend_Ext",
         "CREATE TABLE Friend_Ext (UsrName TEXT PRIMARY KEY , ConRemark TEXT , ConChatRoomMem TEXT , "
         "ConIntRes1 INTEGER DEFAULT 0 , ConIntRes2 INTEGER DEFAULT 0 , ConIntRes3 INTEGER DEFAULT 0 , "
         "ConStrRes1 TEXT , ConStrRes2 TEXT , ConStrRes3 TEXT )",
         false},
        {"Chat_",
         "CREATE TABLE Chat_(TableVer INTEGER DEFAULT 1, MesLocalID INTEGER PRIMARY KEY AUTOINCREMENT, "
         "MesSvrID INTEGER DEFAULT 0, CreateTime INTEGER DEFAULT 0, Message TEXT, "
         "Status INTEGER DEFAULT 0, ImgStatus INTEGER DEFAULT 0, Type INTEGER, Des INTEGER)",
         true, "", "an unknown friend", "0123456789abcdefABCDEF"},
    };
    return layouts;
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
