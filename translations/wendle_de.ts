<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>CommandLine</name>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>unerwartetes Argument „%1“</translation>
    </message>
    <message>
        <source>option &apos;--%1&apos; takes no value</source>
        <translation>Option „--%1“ nimmt keinen Wert</translation>
    </message>
    <message>
        <source>Show this help and exit.</source>
        <translation>Zeigt diese Hilfe und endet.</translation>
    </message>
    <message>
        <source>Show the version and exit.</source>
        <translation>Zeigt die Version und endet.</translation>
    </message>
    <message>
        <source>Print events as lines, without a window (--log --help).</source>
        <translation>Schreibt die Ereignisse als Zeilen, ohne Fenster (--log --help).</translation>
    </message>
    <message>
        <source>Run without a display, writing to standard output.</source>
        <translation>Läuft ohne Bildschirm und schreibt in die Standardausgabe.</translation>
    </message>
    <message>
        <source>One JSON object per line, with the fields of the CSV export.</source>
        <translation>Ein JSON-Objekt je Zeile, mit den Feldern des CSV-Exports.</translation>
    </message>
    <message>
        <source>The JSON fields&apos; names: wendle (the default) or ecs (Elastic Common Schema).</source>
        <translation>Die Namen der JSON-Felder: wendle (die Vorgabe) oder ecs (Elastic Common Schema).</translation>
    </message>
    <message>
        <source>Also read each program&apos;s working directory and unit (always with --schema ecs).</source>
        <translation>Liest auch Arbeitsverzeichnis und Unit jedes Programms (mit --schema ecs immer).</translation>
    </message>
    <message>
        <source>Kinds to write, comma-separated (default: started,stopped,accessed).</source>
        <translation>Zu schreibende Arten, durch Kommas getrennt (Vorgabe: started,stopped,accessed).</translation>
    </message>
    <message>
        <source>Leave out the processes of the normal-process list.</source>
        <translation>Lässt die Prozesse der Liste normaler Prozesse aus.</translation>
    </message>
    <message>
        <source>option &apos;--%1&apos; needs a value</source>
        <translation>Option „--%1“ braucht einen Wert</translation>
    </message>
    <message>
        <source>option &apos;--%1&apos; needs --log</source>
        <translation>Option „--%1“ braucht --log</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>unbekannte Option „%1“</translation>
    </message>
    <message>
        <source>option &apos;%1&apos; needs a value</source>
        <translation>Option „%1“ braucht einen Wert</translation>
    </message>
    <message>
        <source>Usage: wendle [OPTION]... [QT OPTION]... [CAPTURE.jsonl]...
Lists every process that starts, stops or is accessed, as it happens.
A capture saved as JSON Lines (or written by --log --json) opens read-only.

Options:
</source>
        <translation>Aufruf: wendle [OPTION]... [QT-OPTION]... [AUFZEICHNUNG.jsonl]...
Zeigt jeden Prozess, der startet, endet oder auf den zugegriffen wird, sobald es geschieht.
Eine als JSON Lines gespeicherte (oder von --log --json geschriebene) Aufzeichnung öffnet schreibgeschützt.

Optionen:
</translation>
    </message>
    <message>
        <source>
Qt&apos;s options are accepted too, among them:
  -platform NAME          Window system: xcb, wayland or offscreen.
  -display DISPLAY        The X display to open the window on.
  -style STYLE            The widget style, for example Fusion.

More in the manual pages wendle(1) and wendle-proc-helper(8).
</source>
        <translation>
Auch Qts Optionen werden angenommen, darunter:
  -platform NAME          Fenstersystem: xcb, wayland oder offscreen.
  -display DISPLAY        Das X-Display, auf dem das Fenster öffnet.
  -style STYLE            Der Stil der Bedienelemente, zum Beispiel Fusion.

Mehr in den Handbuchseiten wendle(1) und wendle-proc-helper(8).
</translation>
    </message>
    <message>
        <source>Usage: wendle --log [OPTION]...
Writes every process started, stopped or accessed as a line, without a display.

Options:
</source>
        <translation>Aufruf: wendle --log [OPTION]...
Schreibt jeden gestarteten, beendeten oder zugegriffenen Prozess als Zeile, ohne Bildschirm.

Optionen:
</translation>
    </message>
    <message>
        <source>
More in the manual page wendle(1).
</source>
        <translation>
Mehr in der Handbuchseite wendle(1).
</translation>
    </message>
</context>
<context>
    <name>Log</name>
    <message>
        <source>unknown schema &apos;%1&apos; (wendle, ecs)</source>
        <translation>unbekanntes Schema „%1“ (wendle, ecs)</translation>
    </message>
    <message>
        <source>unknown kind of event &apos;%1&apos;</source>
        <translation>unbekannte Art von Ereignis „%1“</translation>
    </message>
    <message>
        <source>no kind of event given</source>
        <translation>keine Art von Ereignis angegeben</translation>
    </message>
    <message>
        <source>cannot write the log: %1</source>
        <translation>das Protokoll kann nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <source>the process events cannot be read: %1</source>
        <translation>die Prozessereignisse können nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>every process is seen as it starts, from %1.</source>
        <translation>sieht jeden Prozess, sobald er startet, aus %1.</translation>
    </message>
    <message>
        <source>every process is seen as it starts, from %1; the kernel&apos;s process events were refused: %2.</source>
        <translation>sieht jeden Prozess, sobald er startet, aus %1; die Prozessereignisse des Kernels wurden verweigert: %2.</translation>
    </message>
    <message>
        <source>processes are looked at once a second, so programs that live less are missed: %1.</source>
        <translation>sieht einmal je Sekunde nach den Prozessen, kürzer laufende Programme fehlen also: %1.</translation>
    </message>
    <message>
        <source>processes are looked at once a second, so programs that live less are missed. The capture helper could not open the process connector, usually for want of its capability: the administrator grants it with sudo dpkg-reconfigure wendle.</source>
        <translation>sieht einmal je Sekunde nach den Prozessen, kürzer laufende Programme fehlen also. Der Erfassungshelfer konnte den Prozess-Connector nicht öffnen, meist weil ihm seine Capability fehlt: die Verwaltung gewährt sie mit sudo dpkg-reconfigure wendle.</translation>
    </message>
    <message>
        <source>processes are looked at once a second, so programs that live less are missed. To see every process, run as root or join the group wendle (sudo usermod -aG wendle $USER) and log in again.</source>
        <translation>sieht einmal je Sekunde nach den Prozessen, kürzer laufende Programme fehlen also. Um jeden Prozess zu sehen, starten Sie als root oder treten Sie der Gruppe wendle bei (sudo usermod -aG wendle $USER) und melden Sie sich neu an.</translation>
    </message>
</context>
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
    <name>Capture</name>
    <message>
        <source>events were lost here: the kernel&apos;s queue of process events overflowed; programs that started and ended meanwhile are not listed, what still ran was looked up</source>
        <translation>hier gingen Ereignisse verloren: die Warteschlange des Kernels für Prozessereignisse lief über; Programme, die inzwischen starteten und endeten, fehlen in der Liste, was noch lief, wurde nachgeschlagen</translation>
    </message>
    <message>
        <source>events were lost here: %1 of the kernel&apos;s process events were not read in time; programs that started and ended meanwhile are not listed, what still ran was looked up</source>
        <translation>hier gingen Ereignisse verloren: %1 Prozessereignisse des Kernels wurden nicht rechtzeitig gelesen; Programme, die inzwischen starteten und endeten, fehlen in der Liste, was noch lief, wurde nachgeschlagen</translation>
    </message>
    <message>
        <source>Looks once a second (Help: Seeing every process)</source>
        <translation>Sieht einmal je Sekunde nach (Hilfe: Jeden Prozess sehen)</translation>
    </message>
    <message>
        <source>Looks once a second: %1 (Help: Seeing every process)</source>
        <translation>Sieht einmal je Sekunde nach: %1 (Hilfe: Jeden Prozess sehen)</translation>
    </message>
    <message>
        <source>Looks once a second; the capture helper could not open the process connector: the administrator grants its capability with sudo dpkg-reconfigure wendle (Help: Seeing every process)</source>
        <translation>Sieht einmal je Sekunde nach; der Erfassungshelfer konnte den Prozess-Connector nicht öffnen: die Verwaltung gewährt ihm seine Capability mit sudo dpkg-reconfigure wendle (Hilfe: Jeden Prozess sehen)</translation>
    </message>
    <message>
        <source>Looks once a second; to see every process: join the group wendle (sudo usermod -aG wendle $USER) and log in again (Help: Seeing every process)</source>
        <translation>Sieht einmal je Sekunde nach; um jeden Prozess zu sehen: treten Sie der Gruppe wendle bei (sudo usermod -aG wendle $USER) und melden Sie sich neu an (Hilfe: Jeden Prozess sehen)</translation>
    </message>
    <message>
        <source>BPF, helper</source>
        <translation>BPF, Helfer</translation>
    </message>
    <message>
        <source>connector</source>
        <translation>Connector</translation>
    </message>
    <message>
        <source>connector, helper</source>
        <translation>Connector, Helfer</translation>
    </message>
    <message>
        <source>helper</source>
        <translation>Helfer</translation>
    </message>
    <message>
        <source>the kernel&apos;s process events (BPF)</source>
        <translation>den Prozessereignissen des Kernels (BPF)</translation>
    </message>
    <message>
        <source>the kernel&apos;s process events (BPF) through the capture helper</source>
        <translation>den Prozessereignissen des Kernels (BPF) über den Erfassungshelfer</translation>
    </message>
    <message>
        <source>the process connector</source>
        <translation>dem Prozess-Connector</translation>
    </message>
    <message>
        <source>the process connector through the capture helper</source>
        <translation>dem Prozess-Connector über den Erfassungshelfer</translation>
    </message>
    <message>
        <source>the capture helper</source>
        <translation>dem Erfassungshelfer</translation>
    </message>
    <message>
        <source>Sees every process as it starts (%1)</source>
        <translation>Sieht jeden Prozess, sobald er startet (%1)</translation>
    </message>
    <message>
        <source>Sees every process as it starts, from %1; the kernel&apos;s process events were refused (they need BTF, Linux 5.17 or later, CAP_BPF and CAP_PERFMON, and bpf() allowed)</source>
        <translation>Sieht jeden Prozess, sobald er startet, aus %1; die Prozessereignisse des Kernels wurden verweigert (sie brauchen BTF, Linux 5.17 oder neuer, CAP_BPF und CAP_PERFMON sowie erlaubtes bpf())</translation>
    </message>
    <message>
        <source>Sees every process as it starts, from %1; the kernel&apos;s process events were refused: %2</source>
        <translation>Sieht jeden Prozess, sobald er startet, aus %1; die Prozessereignisse des Kernels wurden verweigert: %2</translation>
    </message>
    <message>
        <source>Sees every process as it starts, from %1</source>
        <translation>Sieht jeden Prozess, sobald er startet, aus %1</translation>
    </message>
</context>
<context>
    <name>CaptureWindow</name>
    <message>
        <source>%1 - %2</source>
        <comment>the file&apos;s name, the program&apos;s</comment>
        <translation>%1 - %2</translation>
    </message>
    <message>
        <source>Capture saved in %1</source>
        <translation>Aufzeichnung gespeichert in %1</translation>
    </message>
    <message>
        <source>Open Capture</source>
        <translation>Aufzeichnung öffnen</translation>
    </message>
    <message>
        <source>&amp;Open Capture...</source>
        <translation>&amp;Aufzeichnung öffnen...</translation>
    </message>
    <message>
        <source>JSON Lines Files (*.jsonl *.json);;All Files (*)</source>
        <translation>JSON-Lines-Dateien (*.jsonl *.json);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a Wendle capture: none of its lines could be read as an event.</source>
        <translation>„%1“ ist keine Wendle-Aufzeichnung: keine ihrer Zeilen ließ sich als Ereignis lesen.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a file that can be opened as a capture.</source>
        <translation>„%1“ ist keine Datei, die sich als Aufzeichnung öffnen lässt.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is too large to open: %2 MiB, at most %3 MiB.</source>
        <translation>„%1“ ist zu groß zum Öffnen: %2 MiB, höchstens %3 MiB.</translation>
    </message>
    <message>
        <source>Cannot open &quot;%1&quot;: %2</source>
        <translation>„%1“ kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>Cannot read &quot;%1&quot;: %2</source>
        <translation>„%1“ kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>Only the newest %1 events are shown; %2 older ones are left out.</source>
        <translation>Nur die neuesten %1 Ereignisse werden gezeigt; %2 ältere sind ausgelassen.</translation>
    </message>
    <message>
        <source>line %1</source>
        <translation>Zeile %1</translation>
    </message>
    <message>
        <source>lines %1 and %2</source>
        <comment>the numbers before the last, then the last</comment>
        <translation>Zeilen %1 und %2</translation>
    </message>
    <message>
        <source>lines %1, ...</source>
        <translation>Zeilen %1, ...</translation>
    </message>
    <message>
        <source>1 line of %1 could not be read as an event (%2) and is left out.</source>
        <translation>1 Zeile von %1 ließ sich nicht als Ereignis lesen (%2) und ist ausgelassen.</translation>
    </message>
    <message>
        <source>%3 lines of %1 could not be read as events (%2) and are left out.</source>
        <translation>%3 Zeilen von %1 ließen sich nicht als Ereignisse lesen (%2) und sind ausgelassen.</translation>
    </message>
</context>
<context>
    <name>EventFields</name>
    <message>
        <source>Process Name</source>
        <translation>Prozessname</translation>
    </message>
    <message>
        <source>Process ID</source>
        <translation>Prozess-ID</translation>
    </message>
    <message>
        <source>Command Line</source>
        <translation>Befehlszeile</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>End</source>
        <translation>Ende</translation>
    </message>
    <message>
        <source>Lifetime</source>
        <translation>Laufzeit</translation>
    </message>
    <message>
        <source>Exit Code</source>
        <translation>Exit-Code</translation>
    </message>
    <message>
        <source>Time Line</source>
        <translation>Zeitleiste</translation>
    </message>
    <message>
        <source>#</source>
        <translation>#</translation>
    </message>
    <message>
        <source>Event Type</source>
        <translation>Ereignis</translation>
    </message>
    <message>
        <source>Date/Time</source>
        <translation>Datum/Uhrzeit</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>Parent</source>
        <translation>Elternprozess</translation>
    </message>
    <message>
        <source>Parent ID</source>
        <translation>Elternprozess-ID</translation>
    </message>
    <message>
        <source>Exit Signal</source>
        <translation>Signal</translation>
    </message>
    <message>
        <source>Working Directory</source>
        <translation>Arbeitsverzeichnis</translation>
    </message>
    <message>
        <source>Unit</source>
        <translation>Unit</translation>
    </message>
</context>
<context>
    <name>EventType</name>
    <message>
        <source>Accessed</source>
        <translation>Zugriff</translation>
    </message>
    <message>
        <source>Started</source>
        <translation>Gestartet</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Beendet</translation>
    </message>
    <message>
        <source>Lost</source>
        <translation>Verloren</translation>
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
        <translation>&amp;Zurücksetzen</translation>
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
    <message>
        <source>Process events</source>
        <translation>Prozessereignisse</translation>
    </message>
    <message>
        <source>Processes started, stopped or accessed, newest first. Pause to use the context menu.</source>
        <translation>Gestartete, beendete und veränderte Prozesse, die neuesten zuerst. Für das Kontextmenü anhalten.</translation>
    </message>
    <message>
        <source>Maximum line count</source>
        <translation>Höchstzahl der Zeilen</translation>
    </message>
    <message>
        <source>The help is not installed: %1 was not found.</source>
        <translation>Die Hilfe ist nicht installiert: %1 wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>No program was found to show the help file, and its pages are not beside it.

The help is in:
%1</source>
        <translation>Kein Programm zum Anzeigen der Hilfedatei wurde gefunden, und ihre Seiten liegen nicht daneben.

Die Hilfe liegt in:
%1</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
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
    <message>
        <source>it is a link of another user (%1); nothing was written</source>
        <translation>es ist eine Verknüpfung eines anderen Benutzers (%1); nichts wurde geschrieben</translation>
    </message>
    <message>
        <source>it is a link to &quot;%1&quot;, a file of another user (%2); nothing was written</source>
        <translation>es ist eine Verknüpfung auf „%1“, eine Datei eines anderen Benutzers (%2); nichts wurde geschrieben</translation>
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
    <name>TEventListModel</name>
    <message>
        <source>Another user&apos;s process: Linux shows its program&apos;s path and how it ended only to that user and to root.</source>
        <translation>Prozess eines anderen Benutzers: Linux zeigt den Pfad seines Programms und wie es endete nur diesem Benutzer und root.</translation>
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
    <message>
        <source>WMI not installed</source>
        <translation>WMI nicht installiert</translation>
    </message>
    <message>
        <source>Wendle could not initialize the WMI interface.<byte value="xd"/>
WMI Core must be downloaded and installed from Microsoft&apos;s home page.<byte value="xd"/>
Would you like to visit Microsoft&apos;s home page and download WMI now?</source>
        <translation>Wendle konnte die WMI-Schnittstelle nicht initialisieren.<byte value="xd"/>
WMI Core muss von der Homepage von Microsoft heruntergeladen und installiert werden.<byte value="xd"/>
Möchten Sie die Homepage von Microsoft jetzt besuchen und WMI herunterladen?</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Wendle encountered an error: <byte value="xd"/>
%1</source>
        <comment>the reason follows on its own line</comment>
        <translation>In Wendle ist ein Fehler aufgetreten: <byte value="xd"/>
%1</translation>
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
    <message>
        <source>Process Tree - %1</source>
        <comment>the main window&apos;s title</comment>
        <translation>Prozessbaum - %1</translation>
    </message>
    <message>
        <source>Filter: words, or /regular expression/</source>
        <translation>Filter: Wörter oder /regulärer Ausdruck/</translation>
    </message>
    <message>
        <source>%1 (%2) and descendants</source>
        <comment>a process&apos;s name and ID</comment>
        <translation>%1 (%2) und Nachkommen</translation>
    </message>
</context>
<context>
    <name>TProcessTreeModel</name>
    <message>
        <source>Running before the capture began</source>
        <translation>Lief schon vor Beginn der Erfassung</translation>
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
