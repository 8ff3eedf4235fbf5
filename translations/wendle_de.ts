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
    <message>
        <source>&amp;Below lists the processes that Wendle ignores.  Press Add to add a process to the list, or Delete to remove selected processes.</source>
        <translation>&amp;Unten stehen die Prozesse, die Wendle übergeht.  Mit Hinzufügen kommt ein Prozess in die Liste, mit Löschen werden die ausgewählten Prozesse entfernt.</translation>
    </message>
</context>
<context>
    <name>HelpWindow</name>
    <message>
        <source>Contents</source>
        <translation>Inhalt</translation>
    </message>
    <message>
        <source>Help page</source>
        <translation>Hilfeseite</translation>
    </message>
    <message>
        <source>&amp;Back</source>
        <translation>&amp;Zurück</translation>
    </message>
    <message>
        <source>&amp;Forward</source>
        <translation>&amp;Vor</translation>
    </message>
    <message>
        <source>&amp;Contents</source>
        <translation>&amp;Inhalt</translation>
    </message>
    <message>
        <source>&amp;Topics</source>
        <translation>&amp;Themen</translation>
    </message>
    <message>
        <source>&amp;Page</source>
        <translation>&amp;Seite</translation>
    </message>
</context>
<context>
    <name>MainForm</name>
    <message>
        <source>Wendle started </source>
        <translation>Wendle gestartet </translation>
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
        <source>Edit Normal Processes List</source>
        <translation>Liste der normalen Prozesse bearbeiten</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;Über</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Maximum line count:</source>
        <translation>Hö&amp;chstzahl der Zeilen:</translation>
    </message>
    <message>
        <source>* Right-click the list &amp;below for menu options (Wendle must be paused)</source>
        <translation>* Das Menü der Liste öffnet ein &amp;Rechtsklick (Wendle muss angehalten sein)</translation>
    </message>
    <message>
        <source>Hide &amp;Normal Processes</source>
        <translation>&amp;Normale Prozesse ausblenden</translation>
    </message>
    <message>
        <source>Show Processes S&amp;tarted</source>
        <translation>&amp;Gestartete Prozesse zeigen</translation>
    </message>
    <message>
        <source>Show Processes St&amp;opped</source>
        <translation>Be&amp;endete Prozesse zeigen</translation>
    </message>
    <message>
        <source>Show Processes Acce&amp;ssed</source>
        <translation>Prozesse mit &amp;Zugriff zeigen</translation>
    </message>
    <message>
        <source>Alt+D</source>
        <comment>works the ... button, which edits the list</comment>
        <translation>Alt+D</translation>
    </message>
</context>
<context>
    <name>PrintReport</name>
    <message>
        <source>The printer could not be started.</source>
        <translation>Der Drucker konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>The printer could not start a new page.</source>
        <translation>Der Drucker konnte keine neue Seite beginnen.</translation>
    </message>
    <message>
        <source>The print job could not be finished.</source>
        <translation>Der Druckauftrag konnte nicht abgeschlossen werden.</translation>
    </message>
    <message>
        <source>Pre&amp;view...</source>
        <translation>&amp;Vorschau...</translation>
    </message>
</context>
<context>
    <name>SaveFile</name>
    <message>
        <source>Cannot save &quot;%1&quot;: %2</source>
        <translation>„%1“ kann nicht gespeichert werden: %2</translation>
    </message>
</context>
<context>
    <name>TAboutForm</name>
    <message>
        <source>Wendle icon</source>
        <translation>Wendle-Symbol</translation>
    </message>
</context>
<context>
    <name>TFindBar</name>
    <message>
        <source>C&amp;lose</source>
        <translation>Schl&amp;ießen</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Clear the find text</source>
        <translation>Suchtext löschen</translation>
    </message>
    <message>
        <source>&amp;Find:</source>
        <translation>&amp;Suchen:</translation>
    </message>
    <message>
        <source>Alt+W</source>
        <comment>shows the rows of every process again</comment>
        <translation>Alt+A</translation>
    </message>
    <message>
        <source>Number of matching rows</source>
        <translation>Anzahl der passenden Zeilen</translation>
    </message>
    <message>
        <source>Find: words, or /regular expression/</source>
        <translation>Suchen: Wörter oder /regulärer Ausdruck/</translation>
    </message>
    <message>
        <source>Show the rows of every process again</source>
        <translation>Wieder die Zeilen aller Prozesse zeigen</translation>
    </message>
    <message>
        <source>Not a regular expression: %1</source>
        <translation>Kein regulärer Ausdruck: %1</translation>
    </message>
    <message>
        <source>No matches</source>
        <translation>Keine Treffer</translation>
    </message>
    <message>
        <source>1 match</source>
        <translation>1 Treffer</translation>
    </message>
    <message numerus="yes">
        <source>%n matches</source>
        <translation>
            <numerusform>%n Treffer</numerusform>
            <numerusform>%n Treffer</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TFormProcessList</name>
    <message>
        <source>Add Process</source>
        <translation>Prozess hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Enter Process Name:</source>
        <translation>&amp;Prozessname eingeben:</translation>
    </message>
    <message>
        <source>Normal processes</source>
        <translation>Normale Prozesse</translation>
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
    <message>
        <source>&amp;Ignore this Process</source>
        <translation>Diesen Prozess &amp;ignorieren</translation>
    </message>
    <message>
        <source>&amp;Copy to Clipboard</source>
        <translation>In die &amp;Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>&amp;Print...</source>
        <translation>&amp;Drucken...</translation>
    </message>
    <message>
        <source>&amp;Save to File...</source>
        <translation>In Datei &amp;speichern...</translation>
    </message>
</context>
<context>
    <name>TProcessTreeForm</name>
    <message>
        <source>&amp;Filter:</source>
        <translation>&amp;Filter:</translation>
    </message>
    <message>
        <source>Process tree</source>
        <translation>Prozessbaum</translation>
    </message>
    <message>
        <source>&amp;Show only this process and its descendants in the list</source>
        <translation>&amp;Nur diesen Prozess und seine Nachkommen in der Liste zeigen</translation>
    </message>
    <message>
        <source>&amp;Copy command line</source>
        <translation>&amp;Befehlszeile kopieren</translation>
    </message>
    <message>
        <source>1 &amp;process</source>
        <translation>1 &amp;Prozess</translation>
    </message>
    <message numerus="yes">
        <source>%n &amp;processes</source>
        <translation>
            <numerusform>%n &amp;Prozess</numerusform>
            <numerusform>%n &amp;Prozesse</numerusform>
        </translation>
    </message>
    <message>
        <source>Show Process &amp;Tree</source>
        <translation>Prozess&amp;baum zeigen</translation>
    </message>
</context>
<context>
    <name>TUpDown</name>
    <message>
        <source>Up</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>Runter</translation>
    </message>
</context>
</TS>
