<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>MoreAppsTexts</name>
    <message>
        <location filename="../MoreAppsTexts.cpp" line="48"/>
        <source>More Mac Apps</source>
        <translation>Más apps para Mac</translation>
    </message>
    <message>
        <location filename="../MoreAppsTexts.cpp" line="53"/>
        <source>More Mac Apps…</source>
        <translation>Más apps para Mac…</translation>
    </message>
    <message>
        <location filename="../MoreAppsTexts.cpp" line="60"/>
        <source>App Store apps open in the App Store; the others open on %1.</source>
        <extracomment>%1 is the maker&apos;s web site, like example.com</extracomment>
        <translation>Las apps de la App Store se abren en la App Store; las demás, en %1.</translation>
    </message>
    <message>
        <location filename="../MoreAppsTexts.cpp" line="65"/>
        <source>Each one opens in the App Store.</source>
        <translation>Cada una se abre en la App Store.</translation>
    </message>
    <message>
        <location filename="../MoreAppsTexts.cpp" line="70"/>
        <source>See all Mac apps on %1</source>
        <translation>Ver todas las apps para Mac en %1</translation>
    </message>
    <message>
        <location filename="../MoreAppsTexts.cpp" line="76"/>
        <source>Opens %1 in the App Store</source>
        <translation>Abre %1 en la App Store</translation>
    </message>
    <message>
        <location filename="../MoreAppsTexts.cpp" line="82"/>
        <source>Opens %1 on %2</source>
        <translation>Abre %1 en %2</translation>
    </message>
    <message>
        <location filename="../MoreAppsTexts.cpp" line="88"/>
        <source>Opens %1 in your browser</source>
        <translation>Abre %1 en tu navegador</translation>
    </message>
    <message>
        <location filename="../MoreAppsTexts.cpp" line="94"/>
        <source>%1 is made by Brindlewharf, who also make other small Mac apps.</source>
        <translation>%1 es obra de Brindlewharf, que también hace otras pequeñas apps para Mac.</translation>
    </message>
</context>
</TS>
