#include "device/ImsErrata.h"

#include "device/DeviceApi.h"

#include <map>

#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/mobilebackup2.h>
#include <libimobiledevice/notification_proxy.h>

namespace tarvo {
namespace ims {

namespace {

// The tables are keyed by libimobiledevice's named errors, so each text keeps its meaning
// with the linked version. The asserts pin the values the texts were written for; the two
// lockdownd texts the program compares must never move.
static_assert(LOCKDOWN_E_PASSWORD_PROTECTED == -17, "lockdownd passcode code moved");
static_assert(LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING == -19, "lockdownd pairing dialog code moved");
static_assert(IDEVICE_E_NO_DEVICE == -3 && IDEVICE_E_TIMEOUT == -7, "idevice codes moved");
static_assert(LOCKDOWN_E_RECEIVE_TIMEOUT == -7 && LOCKDOWN_E_MC_CHALLENGE_REQUIRED == -39,
              "lockdownd codes moved");
static_assert(NP_E_CONN_FAILED == -3, "notification proxy codes moved");
static_assert(AFC_E_OP_WOULD_BLOCK == 19 && AFC_E_DIR_NOT_EMPTY == 33 && AFC_E_OBJECT_NOT_FOUND == 8,
              "afc codes moved");
static_assert(MOBILEBACKUP2_E_SSL_ERROR == -4 && MOBILEBACKUP2_E_RECEIVE_TIMEOUT == -5 &&
                  MOBILEBACKUP2_E_BAD_VERSION == -6 && MOBILEBACKUP2_E_REPLY_NOT_OK == -7 &&
                  MOBILEBACKUP2_E_NO_COMMON_VERSION == -8,
              "mobilebackup2 codes moved");

using Table = std::map<int, std::string>;

const Table& ideviceTable() {
    static const Table table = {
        {IDEVICE_E_SUCCESS, "成功"},
        {IDEVICE_E_INVALID_ARG, "无效参数"},
        {IDEVICE_E_UNKNOWN_ERROR, "未知错误"},
        {IDEVICE_E_NO_DEVICE, "未发现设备"},
        {IDEVICE_E_NOT_ENOUGH_DATA, "数据不足"},
        {IDEVICE_E_SSL_ERROR, "SSL错误"},
        {IDEVICE_E_TIMEOUT, "超时"},
    };
    return table;
}

const Table& lockdowndTable() {
    static const Table table = {
        {LOCKDOWN_E_SUCCESS, "成功"},
        {LOCKDOWN_E_INVALID_ARG, "无效参数"},
        {LOCKDOWN_E_INVALID_CONF, "无效配置"},
        {LOCKDOWN_E_PLIST_ERROR, "PLIST错误"},
        {LOCKDOWN_E_PAIRING_FAILED, "配对失败"},
        {LOCKDOWN_E_SSL_ERROR, "SSL错误"},
        {LOCKDOWN_E_DICT_ERROR, "字典错误"},
        {LOCKDOWN_E_RECEIVE_TIMEOUT, "接收超时"},
        {LOCKDOWN_E_MUX_ERROR, "MUX错误"},
        {LOCKDOWN_E_NO_RUNNING_SESSION, "无活动会话"},
        {LOCKDOWN_E_INVALID_RESPONSE, "无效应答"},
        {LOCKDOWN_E_MISSING_KEY, "缺少键"},
        {LOCKDOWN_E_MISSING_VALUE, "缺少值"},
        {LOCKDOWN_E_GET_PROHIBITED, "GET被禁止"},
        {LOCKDOWN_E_SET_PROHIBITED, "SET被禁止"},
        {LOCKDOWN_E_REMOVE_PROHIBITED, "删除被禁止"},
        {LOCKDOWN_E_IMMUTABLE_VALUE, "不可变值"},
        {LOCKDOWN_E_PASSWORD_PROTECTED, "密码保护"},
        {LOCKDOWN_E_USER_DENIED_PAIRING, "拒绝配对"},
        {LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING, "配对对话应答挂起"},
        {LOCKDOWN_E_MISSING_HOST_ID, "缺少主机标识"},
        {LOCKDOWN_E_INVALID_HOST_ID, "无效主机标识"},
        {LOCKDOWN_E_SESSION_ACTIVE, "会话激活"},
        {LOCKDOWN_E_SESSION_INACTIVE, "会话未激活"},
        {LOCKDOWN_E_MISSING_SESSION_ID, "缺乏会话标识"},
        {LOCKDOWN_E_INVALID_SESSION_ID, "无效会话标识"},
        {LOCKDOWN_E_MISSING_SERVICE, "缺乏服务"},
        {LOCKDOWN_E_INVALID_SERVICE, "无效服务"},
        {LOCKDOWN_E_SERVICE_LIMIT, "服务限制"},
        {LOCKDOWN_E_MISSING_PAIR_RECORD, "缺乏配对记录"},
        {LOCKDOWN_E_SAVE_PAIR_RECORD_FAILED, "保存配对记录失败"},
        {LOCKDOWN_E_INVALID_PAIR_RECORD, "无效配对记录"},
        {LOCKDOWN_E_INVALID_ACTIVATION_RECORD, "无效活动记录"},
        {LOCKDOWN_E_MISSING_ACTIVATION_RECORD, "缺乏活动记录"},
        {LOCKDOWN_E_SERVICE_PROHIBITED, "服务被禁止"},
        {LOCKDOWN_E_ESCROW_LOCKED, "契约被锁定"},
        {LOCKDOWN_E_PAIRING_PROHIBITED_OVER_THIS_CONNECTION, "此连接禁止配对"},
        {LOCKDOWN_E_FMIP_PROTECTED, "查找我的iPhone保护"},
        {LOCKDOWN_E_MC_PROTECTED, "设备管理保护"},
        {LOCKDOWN_E_MC_CHALLENGE_REQUIRED, "需要设备管理质询"},
        {LOCKDOWN_E_UNKNOWN_ERROR, "未知错误"},
    };
    return table;
}

const Table& notificationProxyTable() {
    static const Table table = {
        {NP_E_SUCCESS, "成功"},
        {NP_E_INVALID_ARG, "无效参数"},
        {NP_E_PLIST_ERROR, "PLIST错误"},
        {NP_E_CONN_FAILED, "连接失败"},
        {NP_E_UNKNOWN_ERROR, "未知错误"},
    };
    return table;
}

const Table& afcTable() {
    static const Table table = {
        {AFC_E_SUCCESS, "成功"},
        {AFC_E_UNKNOWN_ERROR, "未知错误"},
        {AFC_E_OP_HEADER_INVALID, "操作头部无效"},
        {AFC_E_NO_RESOURCES, "没有资源"},
        {AFC_E_READ_ERROR, "读错误"},
        {AFC_E_WRITE_ERROR, "写错误"},
        {AFC_E_UNKNOWN_PACKET_TYPE, "未知包类型"},
        {AFC_E_INVALID_ARG, "无效参数"},
        {AFC_E_OBJECT_NOT_FOUND, "对象未发现"},
        {AFC_E_OBJECT_IS_DIR, "对象是目录"},
        {AFC_E_PERM_DENIED, "权限拒绝"},
        {AFC_E_SERVICE_NOT_CONNECTED, "服务未连接"},
        {AFC_E_OP_TIMEOUT, "操作超时"},
        {AFC_E_TOO_MUCH_DATA, "数据太多"},
        {AFC_E_END_OF_DATA, "数据尾部"},
        {AFC_E_OP_NOT_SUPPORTED, "操作不被支持"},
        {AFC_E_OBJECT_EXISTS, "对象存在"},
        {AFC_E_OBJECT_BUSY, "对象忙"},
        {AFC_E_NO_SPACE_LEFT, "无空间剩余"},
        {AFC_E_OP_WOULD_BLOCK, "操作将被阻塞"},
        {AFC_E_IO_ERROR, "IO错误"},
        {AFC_E_OP_INTERRUPTED, "操作被中断"},
        {AFC_E_OP_IN_PROGRESS, "操作在进行中"},
        {AFC_E_INTERNAL_ERROR, "内部错误"},
        {AFC_E_MUX_ERROR, "多工错误"},
        {AFC_E_NO_MEM, "没有内存"},
        {AFC_E_NOT_ENOUGH_DATA, "数据不足"},
        {AFC_E_DIR_NOT_EMPTY, "目录非空"},
        {AFC_E_FORCE_SIGNED_TYPE, "强制签字类型"},
    };
    return table;
}

const Table& mobilebackup2Table() {
    static const Table table = {
        {MOBILEBACKUP2_E_SUCCESS, "成功"},
        {MOBILEBACKUP2_E_INVALID_ARG, "无效参数"},
        {MOBILEBACKUP2_E_PLIST_ERROR, "PLIST错误"},
        {MOBILEBACKUP2_E_MUX_ERROR, "多工错误"},
        {MOBILEBACKUP2_E_SSL_ERROR, "SSL错误"},
        {MOBILEBACKUP2_E_RECEIVE_TIMEOUT, "接收超时"},
        {MOBILEBACKUP2_E_BAD_VERSION, "版本不正确"},
        {MOBILEBACKUP2_E_REPLY_NOT_OK, "回答未好"},
        {MOBILEBACKUP2_E_NO_COMMON_VERSION, "没有通用版本"},
        {MOBILEBACKUP2_E_UNKNOWN_ERROR, "未知错误"},
    };
    return table;
}

// Built while the library loads, read-only afterwards.
const struct TablesReady {
    TablesReady() {
        ideviceTable();
        lockdowndTable();
        notificationProxyTable();
        afcTable();
        mobilebackup2Table();
    }
} tablesReady;

} // namespace

std::string ImsErrata::translate(Category category, int code) {
    const Table* table = nullptr;
    switch (category) {
    case IDEVICE: table = &ideviceTable(); break;
    case LOCKDOWND: table = &lockdowndTable(); break;
    case NOTIFICATION_PROXY: table = &notificationProxyTable(); break;
    case AFC: table = &afcTable(); break;
    case MOBILEBACKUP2: table = &mobilebackup2Table(); break;
    default: return "未定义的错误范围";
    }
    auto it = table->find(code);
    return it == table->end() ? std::string("未定义错误") : it->second;
}

void ImsErrata::display(std::ostream& out, const std::string& prefix, Category category, int code) {
    out << prefix << "[" << std::to_string(code) << "]: " << translate(category, code) << std::endl;
}

} // namespace ims
} // namespace tarvo
