<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>LanguageProbe</name>
    <message>
        <source>Probe</source>
        <translation>Probe</translation>
    </message>
</context>
</TS>
