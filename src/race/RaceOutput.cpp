/*
 * Hands out one shared do-nothing object per interface, made on first call and alive until exit.
 */
#include "race/RaceOutput.h"

IRace_Dispatcher &NullRaceDispatcher()
{
    static IRace_Dispatcher dispatcher;
    return dispatcher;
}

IRace_ReportWriter &NullReportWriter()
{
    static IRace_ReportWriter writer;
    return writer;
}

IRace_DecoderControl &NullDecoderControl()
{
    static IRace_DecoderControl control;
    return control;
}
