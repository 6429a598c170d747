#include "device/ImsErrata.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

using tarvo::ims::ImsErrata;

namespace {

// Every code of every category with its text, as libimobiledevice 1.3.0 numbers them.
const std::map<int, std::map<int, std::string>>& expected() {
    static const std::map<int, std::map<int, std::string>> tables = {
        {ImsErrata::IDEVICE,
         {{0, "成功"}, {-1, "无效参数"}, {-2, "未知错误"}, {-3, "未发现设备"}, {-4, "数据不足"}, {-6, "SSL错误"},
          {-7, "超时"}}},
        {ImsErrata::LOCKDOWND,
         {{0, "成功"},          {-1, "无效参数"},         {-2, "无效配置"},       {-3, "PLIST错误"},
          {-4, "配对失败"},     {-5, "SSL错误"},          {-6, "字典错误"},       {-7, "接收超时"},
          {-8, "MUX错误"},      {-9, "无活动会话"},       {-10, "无效应答"},      {-11, "缺少键"},
          {-12, "缺少值"},      {-13, "GET被禁止"},       {-14, "SET被禁止"},     {-15, "删除被禁止"},
          {-16, "不可变值"},    {-17, "密码保护"},        {-18, "拒绝配对"},      {-19, "配对对话应答挂起"},
          {-20, "缺少主机标识"}, {-21, "无效主机标识"},    {-22, "会话激活"},      {-23, "会话未激活"},
          {-24, "缺乏会话标识"}, {-25, "无效会话标识"},    {-26, "缺乏服务"},      {-27, "无效服务"},
          {-28, "服务限制"},    {-29, "缺乏配对记录"},    {-30, "保存配对记录失败"}, {-31, "无效配对记录"},
          {-32, "无效活动记录"}, {-33, "缺乏活动记录"},    {-34, "服务被禁止"},    {-35, "契约被锁定"},
          {-36, "此连接禁止配对"}, {-37, "查找我的iPhone保护"}, {-38, "设备管理保护"}, {-39, "需要设备管理质询"},
          {-256, "未知错误"}}},
        {ImsErrata::NOTIFICATION_PROXY,
         {{0, "成功"}, {-1, "无效参数"}, {-2, "PLIST错误"}, {-3, "连接失败"}, {-256, "未知错误"}}},
        {ImsErrata::AFC,
         {{0, "成功"},       {1, "未知错误"},     {2, "操作头部无效"}, {3, "没有资源"},   {4, "读错误"},
          {5, "写错误"},     {6, "未知包类型"},   {7, "无效参数"},     {8, "对象未发现"}, {9, "对象是目录"},
          {10, "权限拒绝"},  {11, "服务未连接"},  {12, "操作超时"},    {13, "数据太多"},  {14, "数据尾部"},
          {15, "操作不被支持"}, {16, "对象存在"}, {17, "对象忙"},      {18, "无空间剩余"}, {19, "操作将被阻塞"},
          {20, "IO错误"},    {21, "操作被中断"},  {22, "操作在进行中"}, {23, "内部错误"},  {30, "多工错误"},
          {31, "没有内存"},  {32, "数据不足"},    {33, "目录非空"},    {-1, "强制签字类型"}}},
        {ImsErrata::MOBILEBACKUP2,
         {{0, "成功"}, {-1, "无效参数"}, {-2, "PLIST错误"}, {-3, "多工错误"}, {-4, "SSL错误"}, {-5, "接收超时"},
          {-6, "版本不正确"}, {-7, "回答未好"}, {-8, "没有通用版本"}, {-256, "未知错误"}}},
    };
    return tables;
}

} // namespace

TEST(ImsErrataTest, EveryCodeOfEveryCategory) {
    for (const auto& category : expected()) {
        for (const auto& row : category.second) {
            EXPECT_EQ(row.second, ImsErrata::translate(static_cast<ImsErrata::Category>(category.first), row.first))
                << "category " << category.first << " code " << row.first;
        }
    }
}

TEST(ImsErrataTest, UnknownCodesAndCategories) {
    // Sweep a range around every table: codes not listed are "未定义错误".
    for (const auto& category : expected()) {
        for (int code = -300; code <= 300; ++code) {
            if (category.second.count(code)) continue;
            EXPECT_EQ("未定义错误", ImsErrata::translate(static_cast<ImsErrata::Category>(category.first), code))
                << "category " << category.first << " code " << code;
        }
    }
    EXPECT_EQ("未定义错误", ImsErrata::translate(ImsErrata::AFC, 25));
    EXPECT_EQ("未定义错误", ImsErrata::translate(ImsErrata::IDEVICE, -256));
    EXPECT_EQ("未定义错误", ImsErrata::translate(ImsErrata::IDEVICE, -5));
    for (int category : {0, 6, -1, 100}) {
        EXPECT_EQ("未定义的错误范围", ImsErrata::translate(static_cast<ImsErrata::Category>(category), 0));
        EXPECT_EQ("未定义的错误范围", ImsErrata::translate(static_cast<ImsErrata::Category>(category), -17));
    }
}

TEST(ImsErrataTest, Display) {
    std::ostringstream out;
    ImsErrata::display(out, "handshake", ImsErrata::LOCKDOWND, -17);
    EXPECT_EQ("handshake[-17]: 密码保护\n", out.str());
}
