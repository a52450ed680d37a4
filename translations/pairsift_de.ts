<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ActionProgress</name>
    <message>
        <location filename="../ui/action_progress.cpp" line="+59"/>
        <source>Copying file %1 of %2:
%3</source>
        <translation>Datei %1 von %2 wird kopiert:
%3</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Deleting file %1 of %2:
%3</source>
        <translation>Datei %1 von %2 wird gelöscht:
%3</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
</context>
<context>
    <name>ActionText</name>
    <message>
        <location filename="../ui/action_text.cpp" line="+20"/>
        <source>1 file was done before it.</source>
        <translation>Davor wurde 1 Datei erledigt.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 files were done before it.</source>
        <translation>Davor wurden %1 Dateien erledigt.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Could not delete &quot;%1&quot; to &quot;%2&quot;: %3.</source>
        <translation>„%1“ konnte nicht gelöscht werden („%2“): %3.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Could not delete &quot;%1&quot;: %2.</source>
        <translation>„%1“ konnte nicht gelöscht werden: %2.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Could not copy &quot;%1&quot; to &quot;%2&quot;: %3.</source>
        <translation>„%1“ konnte nicht nach „%2“ kopiert werden: %3.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Could not copy &quot;%1&quot;: %2.</source>
        <translation>„%1“ konnte nicht kopiert werden: %2.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Could not move &quot;%1&quot; to &quot;%2&quot;: %3.</source>
        <translation>„%1“ konnte nicht nach „%2“ verschoben werden: %3.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Could not move &quot;%1&quot;: %2.</source>
        <translation>„%1“ konnte nicht verschoben werden: %2.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Could not move &quot;%1&quot; to the Trash &quot;%2&quot;: %3.</source>
        <translation>„%1“ konnte nicht in den Papierkorb „%2“ verschoben werden: %3.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Could not move &quot;%1&quot; to the Trash: %2.</source>
        <translation>„%1“ konnte nicht in den Papierkorb verschoben werden: %2.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Could not read &quot;%1&quot; to &quot;%2&quot;: %3.</source>
        <translation>„%1“ konnte nicht zum Vergleich mit „%2“ gelesen werden: %3.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Could not read &quot;%1&quot;: %2.</source>
        <translation>„%1“ konnte nicht gelesen werden: %2.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Could not handle &quot;%1&quot; to &quot;%2&quot;: %3.</source>
        <translation>„%1“ konnte nicht verarbeitet werden („%2“): %3.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Could not handle &quot;%1&quot;: %2.</source>
        <translation>„%1“ konnte nicht verarbeitet werden: %2.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Cancelled while copying &quot;%1&quot;.</source>
        <translation>Abgebrochen beim Kopieren von „%1“.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Cancelled while moving &quot;%1&quot;.</source>
        <translation>Abgebrochen beim Verschieben von „%1“.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Cancelled while moving &quot;%1&quot; to the Trash.</source>
        <translation>Abgebrochen beim Verschieben von „%1“ in den Papierkorb.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Cancelled while comparing &quot;%1&quot;.</source>
        <translation>Abgebrochen beim Vergleichen von „%1“.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Cancelled while deleting &quot;%1&quot;.</source>
        <translation>Abgebrochen beim Löschen von „%1“.</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>the target is the source file itself</source>
        <translation>das Ziel ist die Quelldatei selbst</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>the file was written to while it was being copied</source>
        <translation>in die Datei wurde geschrieben, während sie kopiert wurde</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>the name no longer leads to a regular file</source>
        <translation>der Name führt nicht mehr zu einer regulären Datei</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>the trash directory is a link, not a directory, or another user&apos;s</source>
        <translation>das Papierkorbverzeichnis ist eine Verknüpfung, kein Verzeichnis oder gehört einem anderen Benutzer</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>it was deleted for good, not put in the Recycle Bin</source>
        <translation>sie wurde endgültig gelöscht, nicht in den Papierkorb verschoben</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>it changed after the scan</source>
        <translation>sie hat sich nach dem Einlesen geändert</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>it has no other copy</source>
        <translation>es gibt keine andere Kopie von ihr</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>its copy is no longer in the target directory</source>
        <translation>ihre Kopie ist nicht mehr im Zielverzeichnis</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>its copy in the target directory was replaced or changed</source>
        <translation>ihre Kopie im Zielverzeichnis wurde ersetzt oder geändert</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>another file of this action already has that name in the target</source>
        <translation>eine andere Datei dieser Aktion hat im Ziel bereits diesen Namen</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>its copy elsewhere is gone or has changed</source>
        <translation>ihre Kopie an anderer Stelle ist verschwunden oder hat sich geändert</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>its copy elsewhere is this very file under another name</source>
        <translation>ihre Kopie an anderer Stelle ist genau diese Datei unter einem anderen Namen</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>its copy elsewhere could not be checked</source>
        <translation>ihre Kopie an anderer Stelle konnte nicht geprüft werden</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>it was set aside under this name, and its own name is taken</source>
        <translation>sie wurde unter diesem Namen beiseitegelegt, und ihr eigener Name ist vergeben</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>its volume had no room to set it aside while its copy was checked</source>
        <translation>auf ihrem Datenträger war kein Platz, sie beiseitezulegen, während ihre Kopie geprüft wurde</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>an interrupted delete had set it aside; it was put back under its own name</source>
        <translation>ein unterbrochenes Löschen hatte sie beiseitegelegt; sie wurde unter ihrem eigenen Namen zurückgelegt</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>its contents differ from every copy</source>
        <translation>ihr Inhalt unterscheidet sich von jeder Kopie</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>its contents could not be compared with a copy</source>
        <translation>ihr Inhalt konnte nicht mit einer Kopie verglichen werden</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>its volume has no trash to move it to</source>
        <translation>ihr Datenträger hat keinen Papierkorb, in den sie verschoben werden könnte</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>it was kept</source>
        <translation>sie wurde behalten</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <location filename="../ui/command_line.cpp" line="+122"/>
        <source>Finds which files of the original directory also exist in other directories, by name (case ignored) and size.</source>
        <translation>Ermittelt, welche Dateien des Originalverzeichnisses auch in anderen Verzeichnissen vorhanden sind, nach Name (ohne Beachtung der Groß-/Kleinschreibung) und Größe.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Open no window: print the full paths of the files of CLASS (new, same or different), one per line.</source>
        <translation>Kein Fenster öffnen: die vollständigen Pfade der Dateien von CLASS (new, same oder different) ausgeben, einen pro Zeile.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>With --list, end each path with a NUL.</source>
        <translation>Mit --list jeden Pfad mit einem NUL-Zeichen abschließen.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Include subfolders: read each directory&apos;s whole tree and match files by their path below it.</source>
        <translation>Unterordner einbeziehen: den ganzen Baum jedes Verzeichnisses lesen und Dateien nach ihrem Pfad darunter vergleichen.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>The directory whose files are looked at.</source>
        <translation>Das Verzeichnis, dessen Dateien betrachtet werden.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Directories to compare against, in order.</source>
        <translation>Die Verzeichnisse, mit denen verglichen wird, der Reihe nach.</translation>
    </message>
    <message>
        <location line="+36"/>
        <source>--list takes new, same or different, not &quot;%1&quot;.</source>
        <translation>--list erwartet new, same oder different, nicht „%1“.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>--list needs the original directory.</source>
        <translation>--list braucht das Originalverzeichnis.</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>-0 goes with --list.</source>
        <translation>-0 gehört zu --list.</translation>
    </message>
</context>
<context>
    <name>DirTree</name>
    <message>
        <location filename="../ui/accessibility.cpp" line="+171"/>
        <source>Level %1, open directory</source>
        <translation>Ebene %1, geöffnetes Verzeichnis</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Level %1</source>
        <translation>Ebene %1</translation>
    </message>
</context>
<context>
    <name>EntryDetails</name>
    <message>
        <location filename="../ui/entry_details.cpp" line="+44"/>
        <source>%1 byte</source>
        <translation>%1 Byte</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 bytes</source>
        <translation>%1 Bytes</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 bytes (%2)</source>
        <translation>%1 Bytes (%2)</translation>
    </message>
    <message>
        <location line="+13"/>
        <location line="+14"/>
        <source>Matched by:</source>
        <translation>Übereinstimmend mit:</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <location filename="../ui/work_progress.cpp" line="+68"/>
        <source>Cancelling...</source>
        <translation>Wird abgebrochen …</translation>
    </message>
</context>
<context>
    <name>SkippedFolders</name>
    <message>
        <location filename="../ui/skipped_folders.cpp" line="+13"/>
        <source>another file system is mounted there</source>
        <translation>dort ist ein anderes Dateisystem eingehängt</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>it is a folder already read under another name</source>
        <translation>es ist ein Ordner, der unter einem anderen Namen schon gelesen wurde</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>it was removed or renamed while it was read</source>
        <translation>er wurde beim Lesen entfernt oder umbenannt</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>it could not be read</source>
        <translation>er konnte nicht gelesen werden</translation>
    </message>
</context>
<context>
    <name>pairsift::ActionCommand</name>
    <message>
        <location filename="../ui/action_command.cpp" line="+49"/>
        <source>New</source>
        <extracomment>The class, for &quot;Move %1 Files To&quot; and &quot;Copy %1 Files To&quot;</extracomment>
        <translation>Neue</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Different</source>
        <extracomment>The class, for &quot;Move %1 Files To&quot; and &quot;Copy %1 Files To&quot;</extracomment>
        <translation>Abweichende</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Same</source>
        <extracomment>The class, for &quot;Move %1 Files To&quot; and &quot;Copy %1 Files To&quot;</extracomment>
        <translation>Gleiche</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>File Compare Action</source>
        <translation>Dateivergleich – Aktion</translation>
    </message>
    <message>
        <location line="+49"/>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location line="+40"/>
        <source>Move %1 Files To</source>
        <translation>%1 Dateien verschieben nach</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Copy %1 Files To</source>
        <translation>%1 Dateien kopieren nach</translation>
    </message>
    <message>
        <location line="+19"/>
        <location line="+108"/>
        <source>File Compare Action Failed</source>
        <translation>Dateivergleich – Aktion fehlgeschlagen</translation>
    </message>
    <message>
        <location line="-107"/>
        <source>The action was stopped: %1. %2 files were done.</source>
        <translation>Die Aktion wurde beendet: %1. %2 Dateien wurden erledigt.</translation>
    </message>
    <message>
        <location line="+52"/>
        <source>Save To List File - %1</source>
        <translation>In Listendatei speichern – %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Please type the path and name of the list file:</source>
        <translation>Bitte geben Sie Pfad und Namen der Listendatei ein:</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Could not write the list file &quot;%1&quot;: %2.</source>
        <translation>Die Listendatei „%1“ konnte nicht geschrieben werden: %2.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Confirm Delete</source>
        <translation>Löschen bestätigen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Are you sure you wish to delete the files in the original directory?</source>
        <translation>Möchten Sie die Dateien im Originalverzeichnis wirklich löschen?</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Move them to the &amp;Trash instead</source>
        <translation>Stattdessen in den &amp;Papierkorb verschieben</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Delete Same Size files only when their &amp;contents match a copy byte for byte</source>
        <translation>Dateien gleicher Größe nur löschen, wenn ihr &amp;Inhalt Byte für Byte mit einer Kopie übereinstimmt</translation>
    </message>
    <message>
        <location line="+25"/>
        <source>File Compare Action Cancelled</source>
        <translation>Dateivergleich – Aktion abgebrochen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The action was cancelled; nothing after this file was done.</source>
        <translation>Die Aktion wurde abgebrochen; nach dieser Datei wurde nichts mehr getan.</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The action was stopped; nothing after this file was done.</source>
        <translation>Die Aktion wurde beendet; nach dieser Datei wurde nichts mehr getan.</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>This file was kept where it is:
</source>
        <translation>Diese Datei wurde an ihrem Ort belassen:
</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>These %1 files were kept where they are:
</source>
        <translation>Diese %1 Dateien wurden an ihrem Ort belassen:
</translation>
    </message>
    <message>
        <location line="+5"/>
        <location line="+10"/>
        <source>... and %1 more.</source>
        <translation>… und %1 weitere.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>File Compare Action Complete</source>
        <translation>Dateivergleich – Aktion abgeschlossen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Done!</source>
        <translation>Fertig!</translation>
    </message>
</context>
<context>
    <name>pairsift::DirTree</name>
    <message>
        <location filename="../ui/dir_tree.cpp" line="+129"/>
        <source>Reading the directory
%1</source>
        <translation>Das Verzeichnis wird gelesen:
%1</translation>
    </message>
    <message>
        <location line="+71"/>
        <source>Cannot open the directory &quot;%1&quot;.

%2</source>
        <translation>Das Verzeichnis „%1“ kann nicht geöffnet werden.

%2</translation>
    </message>
</context>
<context>
    <name>pairsift::frmCompare</name>
    <message>
        <location filename="../ui/frm_compare.cpp" line="+52"/>
        <source>New (Non-existant in other dirs)</source>
        <translation>Neu (in keinem anderen Verzeichnis)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Different Size</source>
        <translation>Abweichende Größe</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Same Size</source>
        <translation>Gleiche Größe</translation>
    </message>
    <message>
        <location line="+47"/>
        <source>Pairsift</source>
        <translation>Pairsift</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>Actions</source>
        <translation>Aktionen</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Include in Actions</source>
        <translation>In Aktionen einbeziehen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>New Files</source>
        <translation>Neue Dateien</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Different Files</source>
        <translation>Abweichende Dateien</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Same Files</source>
        <translation>Gleiche Dateien</translation>
    </message>
    <message>
        <location line="+153"/>
        <location line="+207"/>
        <source>Choose Directory</source>
        <translation>Verzeichnis wählen</translation>
    </message>
    <message>
        <location line="-188"/>
        <source>Sorting the list of files...</source>
        <translation>Die Dateiliste wird sortiert …</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>Get Directory</source>
        <translation>Originalverzeichnis wählen</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>• %1 (the lists show %2)</source>
        <translation>• %1 (die Listen zeigen %2)</translation>
    </message>
    <message>
        <location line="+4"/>
        <location line="+41"/>
        <source>... and %1 more.</source>
        <translation>… und %1 weitere.</translation>
    </message>
    <message>
        <location line="-38"/>
        <source>This file of the original directory was left out of the lists, and no action includes it. Its name differs only in case from another file&apos;s, which the lists show instead: names are compared with case ignored.</source>
        <translation>Diese Datei des Originalverzeichnisses wurde in den Listen ausgelassen, und keine Aktion bezieht sie ein. Ihr Name unterscheidet sich nur in der Groß-/Kleinschreibung vom Namen einer anderen Datei, die die Listen stattdessen zeigen: Namen werden ohne Beachtung der Groß-/Kleinschreibung verglichen.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>These %1 files of the original directory were left out of the lists, and no action includes them. Each one&apos;s name differs only in case from another file&apos;s, which the lists show instead: names are compared with case ignored.</source>
        <translation>Diese %1 Dateien des Originalverzeichnisses wurden in den Listen ausgelassen, und keine Aktion bezieht sie ein. Der Name jeder dieser Dateien unterscheidet sich nur in der Groß-/Kleinschreibung vom Namen einer anderen Datei, die die Listen stattdessen zeigen: Namen werden ohne Beachtung der Groß-/Kleinschreibung verglichen.</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Files Left Out</source>
        <translation>Ausgelassene Dateien</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>• %1: %2</source>
        <translation>• %1: %2</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>This folder of &quot;%1&quot; was not read, and no file in it is in the lists:</source>
        <translation>Dieser Ordner von „%1“ wurde nicht gelesen; keine Datei darin steht in den Listen:</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>These %1 folders of &quot;%2&quot; were not read, and no file in them is in the lists:</source>
        <translation>Diese %1 Ordner von „%2“ wurden nicht gelesen; keine Datei darin steht in den Listen:</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Folders Not Read</source>
        <translation>Nicht gelesene Ordner</translation>
    </message>
    <message>
        <location line="+19"/>
        <location line="+84"/>
        <source>Compare Against Directory</source>
        <translation>Vergleichsverzeichnis wählen</translation>
    </message>
    <message>
        <location line="-53"/>
        <location line="+97"/>
        <source>Sorting the lists of files...</source>
        <translation>Die Dateilisten werden sortiert …</translation>
    </message>
    <message>
        <location line="-96"/>
        <source>Comparing with %1 files...</source>
        <translation>Vergleich mit %1 Dateien …</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>Compare Against</source>
        <translation>Vergleichen mit</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Cannot Read Directory</source>
        <translation>Verzeichnis nicht lesbar</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The directory &quot;%1&quot; cannot be read: %2.

The program starts with no directory.</source>
        <translation>Das Verzeichnis „%1“ kann nicht gelesen werden: %2.

Das Programm startet ohne Verzeichnis.</translation>
    </message>
    <message>
        <location line="+29"/>
        <source>%1 was stopped: there was not enough memory. Close other programs, or choose a directory with fewer files, and try again.</source>
        <translation>„%1“ wurde beendet: Der Speicher reichte nicht aus. Schließen Sie andere Programme oder wählen Sie ein Verzeichnis mit weniger Dateien, und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>%1 was stopped: %2.</source>
        <translation>„%1“ wurde beendet: %2.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 Failed</source>
        <translation>%1 fehlgeschlagen</translation>
    </message>
    <message>
        <location line="-406"/>
        <source>&amp;1. Get Directory (Original Files)</source>
        <translation>&amp;1. Originalverzeichnis wählen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;2. Compare Against</source>
        <translation>&amp;2. Vergleichen mit</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>&amp;3. Perform Action (See Below)</source>
        <translation>&amp;3. Aktion ausführen (siehe unten)</translation>
    </message>
    <message>
        <location line="-53"/>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Move</source>
        <translation>&amp;Verschieben</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Save List</source>
        <translation>Liste &amp;speichern</translation>
    </message>
</context>
<context>
    <name>pairsift::frmGetDir</name>
    <message>
        <location filename="../ui/frm_get_dir.cpp" line="+202"/>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Include &amp;subfolders</source>
        <translation>&amp;Unterordner einbeziehen</translation>
    </message>
    <message>
        <location line="+51"/>
        <location line="+31"/>
        <source>Cannot read the volume &quot;%1&quot;.

%2</source>
        <translation>Der Datenträger „%1“ kann nicht gelesen werden.

%2</translation>
    </message>
    <message>
        <location line="+40"/>
        <source>Reading the files of
%1
and its subfolders
%2 files in %3 folders</source>
        <translation>Die Dateien werden gelesen aus
%1
und seinen Unterordnern
%2 Dateien in %3 Ordnern</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Reading the files of
%1
</source>
        <translation>Die Dateien werden gelesen aus
%1
</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 entries listed</source>
        <translation>%1 Einträge aufgelistet</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 of %2 files examined</source>
        <translation>%1 von %2 Dateien untersucht</translation>
    </message>
    <message>
        <location filename="../ui/frm_get_dir.h" line="+116"/>
        <source>Choose Directory</source>
        <translation>Verzeichnis wählen</translation>
    </message>
    <message>
        <location filename="../ui/frm_get_dir.cpp" line="-149"/>
        <source>Drive</source>
        <translation>Laufwerk</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Volume</source>
        <translation>Datenträger</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Directories</source>
        <translation>Verzeichnisse</translation>
    </message>
</context>
</TS>
