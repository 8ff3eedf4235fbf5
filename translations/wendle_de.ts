<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>AboutForm</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Version 1.1</source>
        <translation>Version 1.1</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
</context>
<context>
    <name>FormProcessList</name>
    <message>
        <source>Edit Normal Processes List</source>
        <translation>Liste der normalen Prozesse bearbeiten</translation>
    </message>
    <message>
        <source>Below lists the processes that Wendle ignores.  Press Add to add a process to the list, or Delete to remove selected processes.</source>
        <translation>Unten stehen die Prozesse, die Wendle übergeht.  Mit Hinzufügen kommt ein Prozess in die Liste, mit Löschen werden die ausgewählten Prozesse entfernt.</translation>
    </message>
    <message>
        <source>&amp;Add...</source>
        <translation>&amp;Hinzufügen...</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>&amp;Restore Defaults</source>
        <translation>&amp;Standard wiederherstellen</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>Abbre&amp;chen</translation>
    </message>
</context>
<context>
    <name>MainForm</name>
    <message>
        <source>Wendle started </source>
        <translation>Wendle gestartet </translation>
    </message>
    <message>
        <source>Maximum line count:</source>
        <translation>Höchstzahl der Zeilen:</translation>
    </message>
    <message>
        <source>* Right-click the list below for menu options (Wendle must be paused)</source>
        <translation>* Das Menü der Liste öffnet ein Rechtsklick (Wendle muss angehalten sein)</translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation>&amp;Pause</translation>
    </message>
    <message>
        <source>&amp;Clear</source>
        <translation>&amp;Leeren</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Hide Normal Processes</source>
        <translation>Normale Prozesse ausblenden</translation>
    </message>
    <message>
        <source>Show Processes Started</source>
        <translation>Gestartete Prozesse zeigen</translation>
    </message>
    <message>
        <source>Show Processes Stopped</source>
        <translation>Beendete Prozesse zeigen</translation>
    </message>
    <message>
        <source>Show Processes Accessed</source>
        <translation>Prozesse mit Zugriff zeigen</translation>
    </message>
    <message>
        <source>Edit Normal Processes List</source>
        <translation>Liste der normalen Prozesse bearbeiten</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Ü&amp;ber</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>%1
The folder does not exist.
Check the folder name and try again.</source>
        <translation>%1
Der Ordner existiert nicht.
Prüfen Sie den Ordnernamen und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Wendle started on %1 %2</source>
        <comment>the long date, then the time</comment>
        <translation>Wendle gestartet am %1 um %2</translation>
    </message>
    <message>
        <source>&amp;Resume</source>
        <translation>&amp;Weiter</translation>
    </message>
    <message>
        <source>%1 (paused)</source>
        <comment>the program&apos;s name</comment>
        <translation>%1 (angehalten)</translation>
    </message>
    <message>
        <source>Rich Text Files (*.rtf)</source>
        <translation>RTF-Dateien (*.rtf)</translation>
    </message>
    <message>
        <source>CSV Files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>JSON Lines Files (*.jsonl)</source>
        <translation>JSON-Lines-Dateien (*.jsonl)</translation>
    </message>
    <message>
        <source>Save Process List</source>
        <translation>Prozessliste speichern</translation>
    </message>
</context>
</TS>
