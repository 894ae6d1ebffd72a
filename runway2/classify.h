// Classification of galleys: break-outs, headlines, bylines and captions,
// found from a galley's place in its column, its size against the body text
// and a few words of its text; and the entities galleys take from their fonts.
// Every pass takes the page (and the entity id to give, where it has one).
#pragma once
#include "global/core/olktypes.h"

struct OLKPage;
struct GalleyItem;

// Every galley of the page takes the entity of its font (match 0); a galley
// whose entity is styled leaves its chain. Always 0.
int assignGalleyEntitiesByFont(OLKPage* page);

// 1 when the galley's entity came from its font and is a head entity, or when
// it cannot be chained, all its words use its first line's font and its
// dominant size is above 1.05 times the body size.
int isHeadingGalley(GalleyItem* galley);

// Quotation-marked heading galleys between two body galleys of one font
// become break-outs. 0, or the error of the column walk.
int classifyBreakOuts(int entity, OLKPage* page);
// Galleys whose paragraphs all begin with headline lines become headlines
// (pages analysed without Article Sorting).
int classifyHeadlinesPlain(int entity, OLKPage* page);
// Short body-size galleys between a heading or caption above and body text
// below become bylines. 0, or the error of the column walk.
int classifyBylines(int entity, OLKPage* page);
// Story headlines still classed as text become headlines.
int classifyStoryHeadlines(int entity, OLKPage* page);
// Galleys whose first line is a caption line take the "Caption" entity.
int classifyCaptions(OLKPage* page);
// A story without byline whose chain galley opens with a byline paragraph has
// that paragraph split off as its byline. 0, or 4 when memory is short.
int splitStoryBylines(OLKPage* page);

// 1 when a line of the galley or of the galleys after it in its chain holds
// "by" or "from" not followed by a letter.
int galleyHasByWord(GalleyItem* galley);
// The number of leading paragraphs of the galley that form its byline (1 or
// 2), or -1 when it opens with none.
int findBylinePara(GalleyItem* galley);

// The passes in the shape of the analysis hooks: the entity they give is
// looked up by name in the page's engine.
int classifyBreakOutsPass(OLKPage* page);
int classifyHeadlinesPlainPass(OLKPage* page);
int classifyBylinesPass(OLKPage* page);
int classifyStoryHeadlinesPass(OLKPage* page);
