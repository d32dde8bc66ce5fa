<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ShellTexts</name>
    <message>
        <source>Close Window</source>
        <translation>Close Window</translation>
    </message>
    <message>
        <source>%1 Help</source>
        <extracomment>The Help menu&apos;s item; %1 is the application&apos;s name</extracomment>
        <translation>%1 Help</translation>
    </message>
</context>
</TS>
