<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CKorvelApp</name>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>图片类型(*.jpg;*.bmp) (*.jpg *.bmp)</source>
        <translation>Pictures (*.jpg;*.bmp) (*.jpg *.bmp)</translation>
    </message>
    <message>
        <source>正在打开 %1</source>
        <translation>Opening %1</translation>
    </message>
    <message>
        <source>文件不是可以识别的 JPEG 或 BMP 图片。</source>
        <translation>The file is not a JPEG or BMP picture that Korvel can read.</translation>
    </message>
    <message>
        <source>无法打开图片文件“%1”。
%2</source>
        <translation>Cannot open the picture “%1”.
%2</translation>
    </message>
</context>
<context>
    <name>korvel-cut</name>
    <message>
        <source>用 korvel-cut --help 查看用法</source>
        <translation>Run korvel-cut --help to see how to use it</translation>
    </message>
</context>
</TS>
