# The tests that run longest, with their time in seconds on a busy machine,
# as ctest's COST: a parallel run starts them first, so that the short tests
# fill the other cores around them instead of one long test running alone at
# the end. ctest keeps the times it measures in Testing/Temporary/ and uses
# those from the second run on; these serve a fresh build. This file is read
# after the tests were discovered (it is the last of the directory's test
# include files); a name that no longer exists is passed over.
set(qor_long_tests
  ZipWriter.HugeSparseFileIsStreamedAsZip64                                         220
  BackupProgram.HugeFolderIsStreamedIntoAZip64ArchiveWithLittleMemory               100
  Walkthrough.AnEventFromItsFirstRegistrationToItsLastReport                         60
  HeatResultFileTest.HundredThousandLapsAreImportedWhole                             45
  HostileArchive.HundredThousandPersonsImportOrAreRefusedCleanly                     30
  SchemaUpdateTest.EveryStepBringsAnOlderDatabaseToTheFreshSchema                    28
  ReportTreeTest.EveryMakerWritesItsPageAndEveryPageIsValidHtmlWithResolvingLinks   25
  TCsvImportFixture.HundredThousandRowsComeInWhole                                   19
  FederationFile.HundredThousandMembersComeInWholeFromCsv                            30
  FederationFile.HundredThousandMembersComeInWholeFromXml                            30
  FederationFile.HundredThousandMembersOfThirteenFieldsComeInWholeFromXml            60
  ZipWriter.ManyEntriesGetZip64EndRecords                                            19
  BadPackagesTest.ArchivesSayWhatTheyAreMeantToSay                                   15
  XlsOutsideTest.XlrdGivesTheSameCells                                               14
  XlsOutsideTest.OwnReaderGivesTheSameCells                                          13
  XlsOutsideTest.FreexlGivesTheSameCells                                             11
  XlsOutsideTest.OwnReaderReadsWhatLibreOfficeWrites                                 11
  RaceHeatEndToEndTest.QualifyingHeatFromDecoderPassingsThenFinalWithMoveUp          13
  ReportProductionTest.LargeTemplates                                                11
  PrintDialogTest.LongJobCancelledStopsCleanly                                       10
)
while(qor_long_tests)
  list(POP_FRONT qor_long_tests name cost)
  set_tests_properties("${name}" PROPERTIES COST ${cost})
endwhile()
