# fish completion for songsieve-cli
set -l commands search mark delete undo script
complete -c songsieve-cli -f
complete -c songsieve-cli -n "not __fish_seen_subcommand_from $commands" -a search -d 'find the duplicate tracks of a library'
complete -c songsieve-cli -n "not __fish_seen_subcommand_from $commands" -a mark -d 'search, then mark the rows by a rule'
complete -c songsieve-cli -n "not __fish_seen_subcommand_from $commands" -a delete -d 'search, mark, then delete the marked tracks'
complete -c songsieve-cli -n "not __fish_seen_subcommand_from $commands" -a undo -d 'put the last deletion back'
complete -c songsieve-cli -n "not __fish_seen_subcommand_from $commands" -a script -d 'run one script text through the iTunes stand-in'

set -l searching "__fish_seen_subcommand_from search mark delete"
set -l marking "__fish_seen_subcommand_from mark delete"
complete -c songsieve-cli -n "__fish_seen_subcommand_from $commands" -s l -l library -r -F -d 'the iTunes library XML file'
complete -c songsieve-cli -n "__fish_seen_subcommand_from $commands" -l itunes-version -x -d 'the version the iTunes stand-in reports'
complete -c songsieve-cli -n "__fish_seen_subcommand_from $commands" -s h -l help -d 'print the usage of the command'
complete -c songsieve-cli -n "__fish_seen_subcommand_from $commands" -s V -l version -d 'print the version'
complete -c songsieve-cli -n $searching -s q -l quiet -d 'print no progress and no summary'
complete -c songsieve-cli -n $searching -l demo -d 'search the demo library'
complete -c songsieve-cli -n $searching -l folder -x -a '(__fish_complete_directories)' -d 'search the music files under a folder'
complete -c songsieve-cli -n $searching -s p -l playlist -x -d 'the playlist to search'
complete -c songsieve-cli -n $searching -l same -x -a 'name,artist name,artist,album name,artist,time name,artist,album,time sound name,artist,sound' -d 'what makes duplicates'
complete -c songsieve-cli -n $searching -l ignore-dead -d 'leave out tracks whose file is missing'
complete -c songsieve-cli -n $searching -l ignore-file -r -F -d 'leave out the groups this file says are not duplicates'
complete -c songsieve-cli -n $searching -l match -x -a 'time time=2 names artists versions time,names,artists' -d 'looser matching'
complete -c songsieve-cli -n $searching -l map-folder -x -d "map a folder of the library's computer to one here (FROM=TO)"
complete -c songsieve-cli -n $searching -s f -l format -x -a 'tsv csv json html' -d 'the output format'
complete -c songsieve-cli -n $marking -s r -l rule -x -a 'bitrate-highest bitrate-lowest time-longest time-shortest size-largest size-smallest rating-highest rating-lowest playcount-most playcount-least added-earliest added-latest artwork-with artwork-without kind= folder= dead' -d 'the rule that marks the copies'
complete -c songsieve-cli -n $marking -l keep -x -a 'bitrate-highest,artwork-with,playcount-most,added-earliest bitrate-highest bitrate-lowest time-longest time-shortest size-largest size-smallest rating-highest rating-lowest playcount-most playcount-least added-earliest added-latest artwork-with artwork-without kind= folder=' -d 'keep one copy of each group by criteria in order'
complete -c songsieve-cli -n $marking -l except-one -d 'leave exactly one copy of each group unmarked'
complete -c songsieve-cli -n $marking -l sort -x -a 'name artist album time timev bitrate size sizestring rating playcount pid gid showid location dateaddedv dateadded hasartwork isdead checkbox' -d 'sort inside the groups first'
complete -c songsieve-cli -n "__fish_seen_subcommand_from delete" -l delete-files -d "also move the tracks' files to the Trash"
complete -c songsieve-cli -n "__fish_seen_subcommand_from delete" -l merge -d 'carry play counts, ratings and playlists over to the kept copy'
complete -c songsieve-cli -n "__fish_seen_subcommand_from delete" -s y -l yes -d 'delete without asking'
complete -c songsieve-cli -n "__fish_seen_subcommand_from delete" -s n -l dry-run -d 'print what would be deleted and change nothing'
complete -c songsieve-cli -n "__fish_seen_subcommand_from delete" -l allow-missing -d 'delete although most files are missing and nothing is mapped'
complete -c songsieve-cli -n "__fish_seen_subcommand_from undo" -l list -d 'list the recorded deletions'
complete -c songsieve-cli -n "__fish_seen_subcommand_from undo" -l folder -x -a '(__fish_complete_directories)' -d 'only a deletion of files of this music folder'
