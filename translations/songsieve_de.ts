<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AboutWindow</name>
    <message>
        <source>About Songsieve</source>
        <translation>Über Songsieve</translation>
    </message>
    <message>
        <source>Songsieve icon</source>
        <translation>Songsieve-Symbol</translation>
    </message>
    <message>
        <source>Finds the duplicate tracks in your iTunes library
and removes the copies you don&apos;t want.</source>
        <translation>Findet doppelte Titel in Ihrer iTunes-Mediathek
und entfernt die Kopien, die Sie nicht möchten.</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>AppController</name>
    <message>
        <source>Still ticked from your last deletion.</source>
        <translation>Noch angekreuzt von Ihrem letzten Löschen.</translation>
    </message>
    <message>
        <source>%1 of %2 tracks</source>
        <translation>%1 von %2 Titeln</translation>
    </message>
    <message>
        <source>The file could not be opened: %1.
It is at: %2</source>
        <translation>Die Datei konnte nicht geöffnet werden: %1.
Sie liegt hier: %2</translation>
    </message>
    <message>
        <source>The file manager could not show the file: %1.
It is at: %2</source>
        <translation>Der Dateimanager konnte die Datei nicht zeigen: %1.
Sie liegt hier: %2</translation>
    </message>
    <message>
        <source>The library cannot be changed: %1. Nothing was deleted.</source>
        <translation>Die Mediathek kann nicht geändert werden: %1. Nichts wurde gelöscht.</translation>
    </message>
    <message>
        <source>The deletion could not be saved: %1. 1 track deleted from iTunes is still in its library file.</source>
        <translation>Das Löschen konnte nicht gespeichert werden: %1. 1 aus iTunes gelöschter Titel steht noch in seiner Mediathek-Datei.</translation>
    </message>
    <message>
        <source>The deletion could not be saved: %1. %2 tracks deleted from iTunes are still in its library file.</source>
        <translation>Das Löschen konnte nicht gespeichert werden: %1. %2 aus iTunes gelöschte Titel stehen noch in seiner Mediathek-Datei.</translation>
    </message>
    <message>
        <source>1 file could not be listened to and is in no group:</source>
        <translation>1 Datei konnte nicht angehört werden und ist in keiner Gruppe:</translation>
    </message>
    <message>
        <source>%1 files could not be listened to and are in no group:</source>
        <translation>%1 Dateien konnten nicht angehört werden und sind in keiner Gruppe:</translation>
    </message>
    <message>
        <source>... and %1 more (the log lists them all).</source>
        <translation>... und %1 weitere (das Protokoll nennt alle).</translation>
    </message>
    <message>
        <source>Listening to the files...</source>
        <translation>Die Dateien werden angehört...</translation>
    </message>
    <message>
        <source>an unknown error</source>
        <translation>ein unbekannter Fehler</translation>
    </message>
    <message>
        <source>The search failed: %1</source>
        <translation>Die Suche ist fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>If it is, choose where its music folder is with Choose… in the bar above the table.</source>
        <translation>Wenn ja, wählen Sie mit „Wählen…“ in der Leiste über der Tabelle, wo ihr Musikordner ist.</translation>
    </message>
    <message>
        <source>There is no playlist to search in: iTunes did not answer. Close any dialog window that iTunes shows (or choose a library it can read), then choose Search again.</source>
        <translation>Es gibt keine Wiedergabeliste zum Durchsuchen: iTunes hat nicht geantwortet. Schließen Sie jedes Dialogfenster, das iTunes zeigt (oder wählen Sie eine Mediathek, die es lesen kann), und wählen Sie dann erneut „Suchen“.</translation>
    </message>
    <message>
        <source>The library&apos;s music folder: %1</source>
        <translation>Der Musikordner der Mediathek: %1</translation>
    </message>
    <message>
        <source>This library names no music folder, and its tracks share none.</source>
        <translation>Diese Mediathek nennt keinen Musikordner, und ihre Titel haben keinen gemeinsamen.</translation>
    </message>
    <message>
        <source>Where is %1 on this computer?</source>
        <translation>Wo ist %1 auf diesem Computer?</translation>
    </message>
    <message>
        <source>Choose</source>
        <translation>Wählen</translation>
    </message>
    <message>
        <source>The list of groups that are not duplicates could not be saved: %1</source>
        <translation>Die Liste der Gruppen, die keine Duplikate sind, konnte nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>A group whose tracks have no persistent ID cannot be remembered as not duplicates.</source>
        <translation>Eine Gruppe, deren Titel keine persistente ID haben, kann nicht als „keine Duplikate“ gemerkt werden.</translation>
    </message>
    <message>
        <source>The files of this library are not where it says. Where is its music folder on this computer?</source>
        <translation>Die Dateien dieser Mediathek sind nicht dort, wo sie angibt. Wo ist ihr Musikordner auf diesem Computer?</translation>
    </message>
    <message>
        <source>Most files of this library are missing — is it from another computer?</source>
        <translation>Die meisten Dateien dieser Mediathek fehlen – stammt sie von einem anderen Computer?</translation>
    </message>
    <message>
        <source>In the library: %1</source>
        <translation>In der Mediathek: %1</translation>
    </message>
    <message>
        <source>The file&apos;s name on this computer differs in letter case.</source>
        <translation>Der Name der Datei auf diesem Computer unterscheidet sich in der Groß- und Kleinschreibung.</translation>
    </message>
    <message>
        <source>Delete the marked tracks from the music folder?</source>
        <translation>Die markierten Titel aus dem Musikordner löschen?</translation>
    </message>
    <message>
        <source>Delete the marked tracks from your iTunes library?</source>
        <translation>Die markierten Titel aus Ihrer iTunes-Mediathek löschen?</translation>
    </message>
    <message>
        <source>The marked tracks leave the music folder&apos;s list. With their files moved to the Trash (below), Edit ▸ Undo Last Deletion (songsieve-cli undo --folder) brings them back; otherwise the files stay where they are, and the next scan lists them again.</source>
        <translation>Die markierten Titel verlassen die Liste des Musikordners. Gehen ihre Dateien in den Papierkorb (unten), bringt Bearbeiten ▸ Letztes Löschen widerrufen (songsieve-cli undo --folder) sie zurück; sonst bleiben die Dateien, wo sie sind, und die nächste Durchsuchung führt sie wieder auf.</translation>
    </message>
    <message>
        <source>The marked tracks are removed from the library and from every playlist. You can undo this with Edit ▸ Undo Last Deletion (songsieve-cli undo): the tracks come back to the library and their files from the Trash.</source>
        <translation>Die markierten Titel werden aus der Mediathek und aus allen Wiedergabelisten entfernt. Sie können das mit Bearbeiten ▸ Letztes Löschen widerrufen (songsieve-cli undo) rückgängig machen: Die Titel kommen zurück in die Mediathek und ihre Dateien aus dem Papierkorb.</translation>
    </message>
</context>
<context>
    <name>DelConfWindow</name>
    <message>
        <source>Delete Marked Tracks</source>
        <translation>Markierte Titel löschen</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Delete the marked tracks from your iTunes library?</source>
        <translation>Die markierten Titel aus Ihrer iTunes-Mediathek löschen?</translation>
    </message>
    <message>
        <source>The marked tracks are removed from the library and from every playlist. You can undo this with Edit ▸ Undo Last Deletion (songsieve-cli undo): the tracks come back to the library and their files from the Trash.</source>
        <translation>Die markierten Titel werden aus der Mediathek und aus allen Wiedergabelisten entfernt. Sie können das mit Bearbeiten ▸ Letztes Löschen widerrufen (songsieve-cli undo) rückgängig machen: Die Titel kommen zurück in die Mediathek und ihre Dateien aus dem Papierkorb.</translation>
    </message>
    <message>
        <source>Show them</source>
        <translation>Zeigen</translation>
    </message>
    <message>
        <source>Close this window and select the songs that would keep no copy</source>
        <translation>Dieses Fenster schließen und die Songs auswählen, von denen keine Kopie bliebe</translation>
    </message>
    <message>
        <source>Also move the tracks&apos; &amp;files to the Trash</source>
        <translation>&amp;Dateien der Titel auch in den Papierkorb legen</translation>
    </message>
    <message>
        <source>Carry play counts, ratings and playlists over to the kept copy</source>
        <translation>Wiedergaben, Bewertungen und Wiedergabelisten auf die behaltene Kopie übertragen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
</context>
<context>
    <name>DeletionSummary</name>
    <message>
        <source>1 marked track, %1.</source>
        <translation>1 markierter Titel, %1.</translation>
    </message>
    <message>
        <source>%1 marked tracks, %2 in all.</source>
        <translation>%1 markierte Titel, zusammen %2.</translation>
    </message>
    <message>
        <source>Deleted 1 track from iTunes</source>
        <translation>1 Titel aus iTunes gelöscht</translation>
    </message>
    <message>
        <source>Deleted %1 tracks from iTunes</source>
        <translation>%1 Titel aus iTunes gelöscht</translation>
    </message>
    <message>
        <source>Deleted %1 of %2 marked tracks from iTunes</source>
        <translation>%1 von %2 markierten Titeln aus iTunes gelöscht</translation>
    </message>
    <message>
        <source>1 file moved to the Trash</source>
        <translation>1 Datei in den Papierkorb gelegt</translation>
    </message>
    <message>
        <source>%1 files moved to the Trash</source>
        <translation>%1 Dateien in den Papierkorb gelegt</translation>
    </message>
    <message>
        <source>1 had no file</source>
        <translation>1 ohne Datei</translation>
    </message>
    <message>
        <source>%1 had no file</source>
        <translation>%1 ohne Datei</translation>
    </message>
    <message>
        <source>1 could not be moved</source>
        <translation>1 konnte nicht verschoben werden</translation>
    </message>
    <message>
        <source>%1 could not be moved</source>
        <translation>%1 konnten nicht verschoben werden</translation>
    </message>
    <message>
        <source>; their files stay where they are.</source>
        <translation>; ihre Dateien bleiben, wo sie sind.</translation>
    </message>
    <message>
        <source>Stopped before the last one.</source>
        <translation>Vor dem letzten angehalten.</translation>
    </message>
    <message>
        <source>Stopped before the other %1.</source>
        <translation>Vor den übrigen %1 angehalten.</translation>
    </message>
    <message>
        <source>1 could not be deleted (the log file names it).</source>
        <translation>1 konnte nicht gelöscht werden (die Protokolldatei nennt ihn).</translation>
    </message>
    <message>
        <source>%1 could not be deleted (the log file names them).</source>
        <translation>%1 konnten nicht gelöscht werden (die Protokolldatei nennt sie).</translation>
    </message>
    <message>
        <source>To undo: Edit ▸ Undo Last Deletion.</source>
        <translation>Rückgängig machen: Bearbeiten ▸ Letztes Löschen widerrufen.</translation>
    </message>
    <message>
        <source>1 song would keep no copy.</source>
        <translation>Von 1 Song bliebe keine Kopie.</translation>
    </message>
    <message>
        <source>%1 songs would keep no copy.</source>
        <translation>Von %1 Songs bliebe keine Kopie.</translation>
    </message>
    <message>
        <source>The marked track could not be deleted from iTunes (the log file names it).</source>
        <translation>Der markierte Titel konnte nicht aus iTunes gelöscht werden (die Protokolldatei nennt ihn).</translation>
    </message>
    <message>
        <source>%1 of the %2 marked tracks could not be deleted from iTunes (the log file names it).</source>
        <translation>%1 der %2 markierten Titel konnte nicht aus iTunes gelöscht werden (die Protokolldatei nennt ihn).</translation>
    </message>
    <message>
        <source>%1 of the %2 marked tracks could not be deleted from iTunes (the log file names them).</source>
        <translation>%1 der %2 markierten Titel konnten nicht aus iTunes gelöscht werden (die Protokolldatei nennt sie).</translation>
    </message>
    <message>
        <source>Stopped: %1 of %2 marked track deleted; the rest were not attempted.</source>
        <translation>Angehalten: %1 von %2 markiertem Titel gelöscht; der Rest wurde nicht versucht.</translation>
    </message>
    <message>
        <source>Stopped: %1 of %2 marked tracks deleted; the rest were not attempted.</source>
        <translation>Angehalten: %1 von %2 markierten Titeln gelöscht; der Rest wurde nicht versucht.</translation>
    </message>
    <message>
        <source>Deleted 1 track from the music folder</source>
        <translation>1 Titel aus dem Musikordner gelöscht</translation>
    </message>
    <message>
        <source>Deleted %1 tracks from the music folder</source>
        <translation>%1 Titel aus dem Musikordner gelöscht</translation>
    </message>
    <message>
        <source>Deleted %1 of %2 marked tracks from the music folder</source>
        <translation>%1 von %2 markierten Titeln aus dem Musikordner gelöscht</translation>
    </message>
    <message>
        <source>; their files stay where they are, and the next scan lists them again.</source>
        <translation>; ihre Dateien bleiben, wo sie sind, und die nächste Durchsuchung führt sie wieder auf.</translation>
    </message>
    <message>
        <source>The marked track could not be deleted from the music folder (the log file names it).</source>
        <translation>Der markierte Titel konnte nicht aus dem Musikordner gelöscht werden (die Protokolldatei nennt ihn).</translation>
    </message>
    <message>
        <source>%1 of the %2 marked tracks could not be deleted from the music folder (the log file names it).</source>
        <translation>%1 der %2 markierten Titel konnte nicht aus dem Musikordner gelöscht werden (die Protokolldatei nennt ihn).</translation>
    </message>
    <message>
        <source>%1 of the %2 marked tracks could not be deleted from the music folder (the log file names them).</source>
        <translation>%1 der %2 markierten Titel konnten nicht aus dem Musikordner gelöscht werden (die Protokolldatei nennt sie).</translation>
    </message>
</context>
<context>
    <name>FolderScan</name>
    <message>
        <source>There is no music folder at %1.</source>
        <translation>Es gibt keinen Musikordner unter %1.</translation>
    </message>
    <message>
        <source>The scan of %1 was cancelled.</source>
        <translation>Das Durchsuchen von %1 wurde abgebrochen.</translation>
    </message>
    <message>
        <source>Scanned %1 music files in %2 (%3 read, %4 from the cache).</source>
        <translation>%1 Musikdateien in %2 durchsucht (%3 gelesen, %4 aus dem Zwischenspeicher).</translation>
    </message>
</context>
<context>
    <name>FolderScanProgress</name>
    <message>
        <source>Scanning the Music Folder</source>
        <translation>Musikordner wird durchsucht</translation>
    </message>
    <message>
        <source>Looking for music files in %1…</source>
        <translation>Musikdateien in %1 werden gesucht…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Stopping…</source>
        <translation>Wird angehalten…</translation>
    </message>
    <message>
        <source>Looking for music files in %1… %2 found</source>
        <translation>Musikdateien in %1 werden gesucht… %2 gefunden</translation>
    </message>
    <message>
        <source>Reading the tags of %1 music files…</source>
        <translation>Die Tags von %1 Musikdateien werden gelesen…</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Search…</source>
        <translation>Suchen…</translation>
    </message>
    <message>
        <source>Choose what makes tracks duplicates and search a playlist</source>
        <translation>Festlegen, was Titel zu Duplikaten macht, und eine Wiedergabeliste durchsuchen</translation>
    </message>
    <message>
        <source>Auto-mark…</source>
        <translation>Automatisch markieren…</translation>
    </message>
    <message>
        <source>Mark the copies to remove in every group by a rule</source>
        <translation>Die zu entfernenden Kopien jeder Gruppe nach einer Regel markieren</translation>
    </message>
    <message>
        <source>Sho&amp;w:</source>
        <translation>&amp;Zeigen:</translation>
    </message>
    <message>
        <source>Show all rows, only the marked rows or only the unmarked rows</source>
        <translation>Alle Zeilen, nur die markierten oder nur die nicht markierten Zeilen zeigen</translation>
    </message>
    <message>
        <source>Show rows</source>
        <translation>Zeilen zeigen</translation>
    </message>
    <message>
        <source>All Rows</source>
        <translation>Alle Zeilen</translation>
    </message>
    <message>
        <source>Marked Rows</source>
        <translation>Markierte Zeilen</translation>
    </message>
    <message>
        <source>Unmarked Rows</source>
        <translation>Nicht markierte Zeilen</translation>
    </message>
    <message>
        <source>Delete…</source>
        <translation>Löschen…</translation>
    </message>
    <message>
        <source>Delete the marked tracks from the library</source>
        <translation>Die markierten Titel aus der Mediathek löschen</translation>
    </message>
    <message>
        <source>Duplicate tracks</source>
        <translation>Doppelte Titel</translation>
    </message>
    <message>
        <source>The duplicate groups, one row per track; Space marks or unmarks the selected rows</source>
        <translation>Die Gruppen der Duplikate, eine Zeile je Titel; die Leertaste markiert die ausgewählten Zeilen oder hebt die Markierung auf</translation>
    </message>
    <message>
        <source>Click Search to find the duplicate tracks in your iTunes library.</source>
        <translation>Klicken Sie auf „Suchen“, um die doppelten Titel in Ihrer iTunes-Mediathek zu finden.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Deletion summary</source>
        <translation>Zusammenfassung des Löschens</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Ausblenden</translation>
    </message>
    <message>
        <source>Hide the summary of the last deletion</source>
        <translation>Die Zusammenfassung des letzten Löschens ausblenden</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Track</source>
        <translation>&amp;Titel</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>&amp;Fenster</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Search…</source>
        <translation>&amp;Suchen…</translation>
    </message>
    <message>
        <source>&amp;Auto-mark…</source>
        <translation>&amp;Automatisch markieren…</translation>
    </message>
    <message>
        <source>Ctrl+M</source>
        <translation>Ctrl+M</translation>
    </message>
    <message>
        <source>&amp;Close Window</source>
        <translation>Fenster s&amp;chließen</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Undo Last Deletion</source>
        <translation>Letztes Löschen &amp;widerrufen</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Alles auswählen</translation>
    </message>
    <message>
        <source>&amp;Mark Selected</source>
        <translation>Auswahl &amp;markieren</translation>
    </message>
    <message>
        <source>&amp;Unmark Selected</source>
        <translation>Markierung der Auswahl a&amp;ufheben</translation>
    </message>
    <message>
        <source>Mark A&amp;ll</source>
        <translation>A&amp;lle markieren</translation>
    </message>
    <message>
        <source>Unmark All</source>
        <translation>Alle Markierungen aufheben</translation>
    </message>
    <message>
        <source>Clear All Marks</source>
        <translation>Alle Markierungen löschen</translation>
    </message>
    <message>
        <source>&amp;Next Marked</source>
        <translation>&amp;Nächster markierter</translation>
    </message>
    <message>
        <source>Ctrl+G</source>
        <translation>Ctrl+G</translation>
    </message>
    <message>
        <source>P&amp;revious Marked</source>
        <translation>&amp;Vorheriger markierter</translation>
    </message>
    <message>
        <source>Ctrl+Shift+G</source>
        <translation>Ctrl+Shift+G</translation>
    </message>
    <message>
        <source>&amp;Play</source>
        <translation>&amp;Abspielen</translation>
    </message>
    <message>
        <source>Show in &amp;File Manager</source>
        <translation>Im &amp;Dateimanager zeigen</translation>
    </message>
    <message>
        <source>Ctrl+1</source>
        <translation>Ctrl+1</translation>
    </message>
    <message>
        <source>Songsieve &amp;Help</source>
        <translation>Songsieve-&amp;Hilfe</translation>
    </message>
    <message>
        <source>Songsieve &amp;Website</source>
        <translation>Songsieve-&amp;Website</translation>
    </message>
    <message>
        <source>&amp;Contact</source>
        <translation>&amp;Kontakt</translation>
    </message>
    <message>
        <source>&amp;About Songsieve</source>
        <translation>&amp;Über Songsieve</translation>
    </message>
    <message>
        <source>Choose &amp;Music Folder…</source>
        <translation>&amp;Musikordner wählen…</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Darstellung</translation>
    </message>
    <message>
        <source>&amp;Export Results…</source>
        <translation>Ergebnisse &amp;exportieren…</translation>
    </message>
    <message>
        <source>Save the groups and their marks as CSV, JSON or an HTML report</source>
        <translation>Die Gruppen und ihre Markierungen als CSV, JSON oder HTML-Bericht sichern</translation>
    </message>
    <message>
        <source>&amp;Not Duplicates</source>
        <translation>&amp;Keine Duplikate</translation>
    </message>
    <message>
        <source>Leave the groups of the selected tracks out of every search from now on</source>
        <translation>Die Gruppen der ausgewählten Titel von nun an bei jeder Suche auslassen</translation>
    </message>
    <message>
        <source>&amp;Ignored Groups…</source>
        <translation>&amp;Ausgelassene Gruppen…</translation>
    </message>
    <message>
        <source>Show &amp;Differences</source>
        <translation>&amp;Unterschiede zeigen</translation>
    </message>
    <message>
        <source>Highlight the values in which each copy differs from the copy its group keeps</source>
        <translation>Die Werte hervorheben, in denen sich jede Kopie von der Kopie unterscheidet, die ihre Gruppe behält</translation>
    </message>
    <message>
        <source>&amp;Choose…</source>
        <translation>&amp;Wählen…</translation>
    </message>
    <message>
        <source>Choose the folder on this computer that holds the library&apos;s music folder</source>
        <translation>Den Ordner auf diesem Computer wählen, der den Musikordner der Mediathek enthält</translation>
    </message>
    <message>
        <source>&amp;Ignore</source>
        <translation>&amp;Ignorieren</translation>
    </message>
</context>
<context>
    <name>MarkWindow</name>
    <message>
        <source>Auto-mark</source>
        <translation>Automatisch markieren</translation>
    </message>
    <message>
        <source>Mark the copies to remove in every group of duplicates by:</source>
        <translation>Die zu entfernenden Kopien jeder Gruppe von Duplikaten markieren nach:</translation>
    </message>
    <message>
        <source>&amp;Bit rate</source>
        <translation>&amp;Bitrate</translation>
    </message>
    <message>
        <source>Keep the highest bit rate, mark the lower ones</source>
        <translation>Die höchste Bitrate behalten, die niedrigeren markieren</translation>
    </message>
    <message>
        <source>Keep the lowest bit rate, mark the higher ones</source>
        <translation>Die niedrigste Bitrate behalten, die höheren markieren</translation>
    </message>
    <message>
        <source>&amp;Time</source>
        <translation>&amp;Dauer</translation>
    </message>
    <message>
        <source>Keep the longest, mark the shorter ones</source>
        <translation>Den längsten behalten, die kürzeren markieren</translation>
    </message>
    <message>
        <source>Keep the shortest, mark the longer ones</source>
        <translation>Den kürzesten behalten, die längeren markieren</translation>
    </message>
    <message>
        <source>&amp;Size</source>
        <translation>&amp;Größe</translation>
    </message>
    <message>
        <source>Keep the largest file, mark the smaller ones</source>
        <translation>Die größte Datei behalten, die kleineren markieren</translation>
    </message>
    <message>
        <source>Keep the smallest file, mark the larger ones</source>
        <translation>Die kleinste Datei behalten, die größeren markieren</translation>
    </message>
    <message>
        <source>&amp;Rating</source>
        <translation>B&amp;ewertung</translation>
    </message>
    <message>
        <source>Keep the highest rating, mark the lower ones</source>
        <translation>Die höchste Bewertung behalten, die niedrigeren markieren</translation>
    </message>
    <message>
        <source>Keep the lowest rating, mark the higher ones</source>
        <translation>Die niedrigste Bewertung behalten, die höheren markieren</translation>
    </message>
    <message>
        <source>&amp;Play count</source>
        <translation>&amp;Wiedergaben</translation>
    </message>
    <message>
        <source>Keep the most played, mark the less played ones</source>
        <translation>Den meistgespielten behalten, die seltener gespielten markieren</translation>
    </message>
    <message>
        <source>Keep the least played, mark the more played ones</source>
        <translation>Den am wenigsten gespielten behalten, die öfter gespielten markieren</translation>
    </message>
    <message>
        <source>&amp;Date added</source>
        <translation>&amp;Hinzugefügt</translation>
    </message>
    <message>
        <source>Keep the earliest added, mark the later ones</source>
        <translation>Den zuerst hinzugefügten behalten, die späteren markieren</translation>
    </message>
    <message>
        <source>Keep the latest added, mark the earlier ones</source>
        <translation>Den zuletzt hinzugefügten behalten, die früheren markieren</translation>
    </message>
    <message>
        <source>&amp;Artwork</source>
        <translation>&amp;Cover</translation>
    </message>
    <message>
        <source>Mark the tracks without artwork</source>
        <translation>Die Titel ohne Cover markieren</translation>
    </message>
    <message>
        <source>Mark the tracks with artwork</source>
        <translation>Die Titel mit Cover markieren</translation>
    </message>
    <message>
        <source>&amp;Kind</source>
        <translation>&amp;Art</translation>
    </message>
    <message>
        <source>Mark the tracks of kind</source>
        <translation>Die Titel dieser Art markieren</translation>
    </message>
    <message>
        <source>&amp;Folder</source>
        <translation>&amp;Ordner</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>The folder of the tracks to mark</source>
        <translation>Der Ordner der zu markierenden Titel</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Wählen…</translation>
    </message>
    <message>
        <source>&amp;Except one: always leave one track of each group unmarked</source>
        <translation>A&amp;ußer einem: immer einen Titel jeder Gruppe unmarkiert lassen</translation>
    </message>
    <message>
        <source>Tracks whose file is missing are always marked.</source>
        <translation>Titel, deren Datei fehlt, werden immer markiert.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>Markieren</translation>
    </message>
    <message>
        <source>B&amp;y priority</source>
        <translation>Nach &amp;Rangfolge</translation>
    </message>
    <message>
        <source>Keep one track of each group: the best by the ticked criteria, each deciding the ties of the one above it</source>
        <translation>Einen Titel jeder Gruppe behalten: den besten nach den angekreuzten Kriterien, von denen jedes die Gleichstände des darüberstehenden entscheidet</translation>
    </message>
    <message>
        <source>Priorities</source>
        <translation>Rangfolge</translation>
    </message>
    <message>
        <source>&amp;Up</source>
        <translation>Nach &amp;oben</translation>
    </message>
    <message>
        <source>Do&amp;wn</source>
        <translation>Nach &amp;unten</translation>
    </message>
    <message>
        <source>Re&amp;verse</source>
        <translation>&amp;Umkehren</translation>
    </message>
    <message>
        <source>Keep the other end of the selected criterion: lowest instead of highest, and so on</source>
        <translation>Das andere Ende des ausgewählten Kriteriums behalten: niedrigste statt höchste und so weiter</translation>
    </message>
</context>
<context>
    <name>Opener</name>
    <message>
        <source>no program to open files is installed (xdg-open was not found)</source>
        <translation>kein Programm zum Öffnen von Dateien ist installiert (xdg-open wurde nicht gefunden)</translation>
    </message>
    <message>
        <source>no program to open this kind of file is installed</source>
        <translation>kein Programm für diese Art von Datei ist installiert</translation>
    </message>
    <message>
        <source>the desktop&apos;s opener failed (status %1)</source>
        <translation>das Öffnen über die Arbeitsumgebung ist fehlgeschlagen (Status %1)</translation>
    </message>
    <message>
        <source>the desktop&apos;s opener could not be started</source>
        <translation>das Öffnen über die Arbeitsumgebung konnte nicht gestartet werden</translation>
    </message>
</context>
<context>
    <name>ParamWindow</name>
    <message>
        <source>Search for Duplicates</source>
        <translation>Nach Duplikaten suchen</translation>
    </message>
    <message>
        <source>Tracks are duplicates when they have the same:</source>
        <translation>Titel sind Duplikate, wenn sie gleich sind in:</translation>
    </message>
    <message>
        <source>&amp;Name</source>
        <translation>&amp;Name</translation>
    </message>
    <message>
        <source>A&amp;rtist</source>
        <translation>&amp;Interpret</translation>
    </message>
    <message>
        <source>A&amp;lbum</source>
        <translation>A&amp;lbum</translation>
    </message>
    <message>
        <source>&amp;Time</source>
        <translation>&amp;Dauer</translation>
    </message>
    <message>
        <source>Same rec&amp;ording (listens to the files)</source>
        <translation>Gleiche &amp;Aufnahme (hört sich die Dateien an)</translation>
    </message>
    <message>
        <source>&amp;Ignore tracks whose file is missing</source>
        <translation>Titel, deren Datei fehlt, ü&amp;bergehen</translation>
    </message>
    <message>
        <source>Search in &amp;playlist:</source>
        <translation>In &amp;Wiedergabeliste suchen:</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Match what differs only in spelling:</source>
        <translation>Gleich setzen, was sich nur in der Schreibweise unterscheidet:</translation>
    </message>
    <message>
        <source>Times within ±</source>
        <translation>Dauer innerhalb von ±</translation>
    </message>
    <message>
        <source>Time tolerance in seconds</source>
        <translation>Toleranz der Dauer in Sekunden</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>Sekunden</translation>
    </message>
    <message>
        <source>Names without version suffixes and &quot;feat.&quot; credits</source>
        <translation>Namen ohne Versionszusätze und &quot;feat.&quot;-Angaben</translation>
    </message>
    <message>
        <source>&quot;Hey Jude (Remastered 2009)&quot; and &quot;Hey Jude - Single Version&quot; match &quot;Hey Jude&quot;; letter case, punctuation and spaces aside</source>
        <translation>&quot;Hey Jude (Remastered 2009)&quot; und &quot;Hey Jude - Single Version&quot; gleichen &quot;Hey Jude&quot;; Groß- und Kleinschreibung, Satzzeichen und Leerzeichen beiseite</translation>
    </message>
    <message>
        <source>Artists without a leading &quot;The&quot;, with &quot;&amp;&amp;&quot;, &quot;and&quot; and &quot;+&quot; alike</source>
        <translation>Künstler ohne führendes &quot;The&quot;; &quot;&amp;&amp;&quot;, &quot;and&quot; und &quot;+&quot; gleich</translation>
    </message>
    <message>
        <source>Group live, remix, demo, acoustic and other versions with the plain copies</source>
        <translation>Live-, Remix-, Demo-, Akustik- und andere Versionen mit den einfachen Kopien gruppieren</translation>
    </message>
    <message>
        <source>Why there is no playlist</source>
        <translation>Warum es keine Wiedergabeliste gibt</translation>
    </message>
</context>
<context>
    <name>ProgressWindow</name>
    <message>
        <source>Deletion progress</source>
        <translation>Fortschritt des Löschens</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>ResultsModel</name>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Artist</source>
        <translation>Interpret</translation>
    </message>
    <message>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>Bit Rate</source>
        <translation>Bitrate</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Rating</source>
        <translation>Bewertung</translation>
    </message>
    <message>
        <source>Plays</source>
        <translation>Wiedergaben</translation>
    </message>
    <message>
        <source>Date Added</source>
        <translation>Hinzugefügt</translation>
    </message>
    <message>
        <source>Artwork</source>
        <translation>Cover</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Art</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Ort</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
</context>
<context>
    <name>songsieve::ui::DesktopWindows</name>
    <message>
        <source>&amp;Close Window and Quit</source>
        <translation>Fenster s&amp;chließen und beenden</translation>
    </message>
    <message>
        <source>&amp;Close Window</source>
        <translation>Fenster s&amp;chließen</translation>
    </message>
    <message>
        <source>Export Results</source>
        <translation>Ergebnisse exportieren</translation>
    </message>
    <message>
        <source>Duplicates.html</source>
        <translation>Duplikate.html</translation>
    </message>
    <message>
        <source>The results could not be saved: %1</source>
        <translation>Die Ergebnisse konnten nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>No playlists</source>
        <translation>Keine Wiedergabelisten</translation>
    </message>
</context>
<context>
    <name>songsieve::ui::ResultsModel</name>
    <message>
        <source>This track&apos;s persistent ID is shared by another track: Songsieve will not delete it.</source>
        <translation>Die persistente ID dieses Titels trägt auch ein anderer Titel: Songsieve löscht ihn nicht.</translation>
    </message>
    <message>
        <source>The track&apos;s file is missing</source>
        <translation>Die Datei des Titels fehlt</translation>
    </message>
    <message>
        <source>Marked for removal</source>
        <translation>Zum Entfernen markiert</translation>
    </message>
    <message>
        <source>File missing</source>
        <translation>Datei fehlt</translation>
    </message>
</context>
</TS>
