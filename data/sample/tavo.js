/* Tavo: the start page searches as you type.
 *
 * The form keeps working without this script (a plain GET to the server). With it, every keystroke
 * asks the server for its result page at once and places the page's articles in #rezulto, so the
 * results stand on screen a frame or two after the key. One request per box is in flight at a time:
 * a text typed meanwhile waits, and a newer one replaces it, so a fast typist never floods the server.
 *
 * What the page promises to whoever watches it (the tests, the benchmark):
 *   #rezulto               the results; data-shown is the exact field text they are for, set in the
 *                          task that places them; "" while nothing is shown (the box is empty, or its
 *                          text changed and its results are on their way); data-query is the query
 *                          string of the server page the articles come from; class "nenio" when that
 *                          page had no article.
 *   #rezulto > p.derivo    when the text itself found nothing but a form of it did: which form was
 *                          shown for which text ("cxevalo - por <<cxevalojn>>").
 *   #sugesto               unhidden when it offers the nearest headwords, as links in .vortoj.
 *   #auto                  class "montrata" while a Cyrillic text searches the translations as well.
 *   #lastaj                the last ten searches (localStorage), unhidden while the box is empty.
 *
 * The address keeps the search as #s=TEXT&v=on... (the part after "#" never reaches the server), so
 * a search can be bookmarked, reloaded and gone back to.
 *
 * ASCII only: the page is windows-1251, and so is every script it loads.
 */
(function () {
  'use strict';

  var OPTIONS = ['p', 'v', 't', 'e', 'k'];  // the order the server reads them in
  var SUGGESTIONS = 6;
  var RECENT = 10;
  var RECENT_KEY = 'tavo.lastaj';
  var RECENT_AFTER_MS = 1500;  // a text left standing this long with results counts as a search
  var CACHE_PAGES = 64;
  // A long result page (a short prefix in a large dictionary) is placed a screenful first, in the
  // task that shows it, and the rest in steps after it has been painted: the first results show at
  // once, and typing never waits for a thousand articles to be laid out.
  var FIRST_NODES = 120;
  var MORE_NODES = 400;
  var LONG_PAGE = 65536;     // characters
  var FIRST_ARTICLES = 40;
  var ARTICLE_SEPARATOR = '\n<hr />\n';  // what the server writes after every article
  var LIST = 'kapvortoj/';           // the headword list that tavos-index writes beside the index
  var LIST_BUDGET = 200 * 1024;      // bytes of it that one word's suggestions may fetch

  var form = document.querySelector('form[method="get"]');
  var results = document.getElementById('rezulto');
  var hint = document.getElementById('sugesto');
  var note = document.getElementById('auto');
  var recent = document.getElementById('lastaj');
  var home = document.getElementById('hejmo');
  if (!form || !results || !hint || !note || !recent || !home || !window.history || !history.replaceState ||
      !window.fetch || !window.TextDecoder) return;
  var field = form.elements.s;
  var hintWords = hint.querySelector('.vortoj');
  var decoder = new TextDecoder('windows-1251');

  var wanted = null;       // the search the box asks for: {query, text, tries, at}
  var busy = false;        // a request is in flight
  var shownQuery = null;   // the search whose results are placed, or null
  var placing = 0;         // counts the pages placed; a step of an older one that is left stops
  var chosen = false;      // the user set the options of this search by hand
  var pages = new Map();   // query string -> parsed result page, the latest last
  var recentTimer = null;
  var keepShown = false;   // the search coming was chosen (a link followed): keep it once shown
  var index = null;        // the promise of the parsed whole index, where there is no headword list
  var list = null;         // the promise of the headword list's parts, or of null where it is missing

  // ---- Folding: the way the server turns a search text into index headwords. -------------------

  var X_NOTATION = {
    '\u0108': 'cx', '\u0109': 'cx', '\u011c': 'gx', '\u011d': 'gx', '\u0124': 'hx', '\u0125': 'hx',
    '\u0134': 'jx', '\u0135': 'jx', '\u015c': 'sx', '\u015d': 'sx', '\u016c': 'ux', '\u016d': 'ux'
  };
  var LETTERS = {c: '\u0109', g: '\u011d', h: '\u0125', j: '\u0135', s: '\u015d', u: '\u016d'};

  function fold(text) {
    return text.toLowerCase()
      .replace(/[\u0108-\u016d]/g, function (c) { return X_NOTATION[c] || c; })
      .replace(/\u0451/g, '\u0435')       // yo is filed as ye
      .replace(/[-*]/g, '');              // hyphens never count; stars are no letters
  }

  // A headword as a reader writes it: x-notation back to the letters.
  function unfold(word) {
    return word.replace(/([cghjsu])x/g, function (all, base) { return LETTERS[base]; });
  }

  function isCyrillic(text) {
    return /[\u0400-\u04ff]/.test(text) && !/[a-z\u0108-\u016d]/i.test(text);
  }

  // ---- The search in the address and in the form. ----------------------------------------------

  function optionsOfForm() {
    var q = '';
    OPTIONS.forEach(function (name) {
      if (form.elements[name].checked) q += '&' + name + '=on';
    });
    return q;
  }

  function queryOfForm() {
    return 's=' + encodeURIComponent(field.value) + optionsOfForm();
  }

  // A Cyrillic text is looked for among the translations as well, unless the options were set by
  // hand for this search: a Russian word is never a headword.
  function translationsAdded() {
    return !chosen && !form.elements.t.checked && isCyrillic(field.value);
  }

  // The options as the server gets them.
  function searchOptions() {
    if (!translationsAdded()) return optionsOfForm();
    var q = '';
    OPTIONS.forEach(function (name) {
      if (form.elements[name].checked || name === 't') q += '&' + name + '=on';
    });
    return q;
  }

  // Percent-encoded bytes that are no UTF-8 (an address written by hand in windows-1251).
  function decodeValue(value) {
    value = value.replace(/\+/g, ' ');
    try {
      return decodeURIComponent(value);
    } catch (e) {
      var bytes = [];
      for (var i = 0; i < value.length; i++) {
        if (value[i] === '%' && /^[0-9a-fA-F]{2}$/.test(value.substr(i + 1, 2))) {
          bytes.push(parseInt(value.substr(i + 1, 2), 16));
          i += 2;
        } else {
          bytes.push(value.charCodeAt(i) & 0xff);
        }
      }
      return decoder.decode(new Uint8Array(bytes));
    }
  }

  // Puts the search of the address (#s=...&v=on) into the form; false when it holds none.
  function formFromAddress() {
    var hash = location.hash.replace(/^#/, '');
    if (hash.indexOf('s=') !== 0) return false;
    var parts = hash.split('&');
    field.value = decodeValue(parts[0].substr(2));
    OPTIONS.forEach(function (name) {
      form.elements[name].checked = parts.indexOf(name + '=on') > 0;
    });
    return true;
  }

  function writeAddress(query) {
    var url = location.pathname + (query ? '#' + query : '');
    if (location.pathname + location.hash === url) return;
    // One history entry for one search: its first key adds it, the next ones amend it.
    if (history.state && history.state.tavo) history.replaceState({tavo: 1}, '', url);
    else history.pushState({tavo: 1}, '', url);
  }

  // ---- Forms of a word that found nothing. -----------------------------------------------------

  // The texts to try, in order, when `text` finds nothing: what a learner reads is inflected, the
  // dictionary files the root form. Esperanto: the plural and accusative off, a verb to its
  // infinitive, then the other word classes of the root. Russian: the word with its last one, two
  // and three letters off (a prefix search finds the form the dictionary has).
  function formsOf(text) {
    var word = fold(text.trim());
    var forms = [];
    if (!word || /[\s*]/.test(text.trim())) return forms;
    var add = function (form) {
      if (form.length >= 2 && form !== word && forms.indexOf(form) < 0) forms.push(form);
    };
    if (isCyrillic(word)) {
      for (var cut = 1; cut <= 3 && word.length - cut >= 3; cut++) add(word.slice(0, -cut));
      return forms;
    }
    if (!/^[a-z]+$/.test(word)) return forms;
    if (/jn$/.test(word)) add(word.slice(0, -2));
    if (/j$/.test(word)) add(word.slice(0, -1));
    if (/n$/.test(word)) add(word.slice(0, -1));
    var verb = /(as|is|os|us)$/.test(word) ? word.slice(0, -2) : /u$/.test(word) ? word.slice(0, -1) : null;
    if (verb) add(verb + 'i');
    var root = word.replace(/j?n$/, '').replace(/j$/, '').replace(/(as|is|os|us|[oaeiu])$/, '');
    if (root.length >= 2 && root !== word) ['o', 'a', 'e', 'i'].forEach(function (end) { add(root + end); });
    return forms;
  }

  // ---- Fetching and placing result pages. --------------------------------------------------------

  function remember(query, page) {
    pages.delete(query);
    pages.set(query, page);
    if (pages.size > CACHE_PAGES) pages.delete(pages.keys().next().value);
  }

  // A long page is read in parts, each cut after an article's separator: the first few articles are
  // parsed at once, the others a part at a time once the first are on the screen, so that no step
  // keeps the page from following the keys.
  function splitLongPage(text) {
    if (text.length < LONG_PAGE) return {first: text, rest: null};
    var cut = afterArticles(text, 0, FIRST_ARTICLES);
    if (cut < 0) return {first: text, rest: null};
    return {first: text.slice(0, cut) + '</div></body></html>', rest: text.slice(cut)};
  }

  // The offset after the `count`th article separator from `from` on, or -1 when there are fewer.
  function afterArticles(text, from, count) {
    var at = from;
    for (var n = 0; n < count; n++) {
      at = text.indexOf(ARTICLE_SEPARATOR, at);
      if (at < 0) return -1;
      at += ARTICLE_SEPARATOR.length;
    }
    return at;
  }

  // The rest of a long page in parts of a few articles, as text.
  function articlePartsOf(page) {
    if (!page.parts) {
      page.parts = [];
      for (var from = 0; page.rest && from < page.rest.length;) {
        var cut = afterArticles(page.rest, from, FIRST_ARTICLES);
        var end = cut < 0 ? page.rest.length : cut;
        page.parts.push(page.rest.slice(from, end));
        from = end;
      }
    }
    return page.parts;
  }

  function fetchPage(query) {
    return fetch('/?' + query).then(function (response) {
      if (!response.ok) throw new Error('search: ' + response.status);
      return response.arrayBuffer();
    }).then(function (bytes) {
      var parts = splitLongPage(decoder.decode(bytes));
      var doc = new DOMParser().parseFromString(parts.first, 'text/html');
      var base = doc.querySelector('base');
      var body = doc.body && doc.body.querySelector('div');
      return {
        query: query,
        base: base && base.getAttribute('href') ? new URL(base.getAttribute('href'), location.href).href : location.href,
        body: body,
        rest: parts.rest,  // the articles after the first ones of a long page, as text
        found: !!(body && body.querySelector('dl'))
      };
    });
  }

  // The search the form asks for now, with the texts to try after it.
  function searchOfForm() {
    var text = field.value;
    var options = searchOptions();
    var tries = [{query: 's=' + encodeURIComponent(text) + options, form: null}];
    // Derived Russian forms are stems: searched as prefixes even when "precize" is on.
    var stemOptions = isCyrillic(text) ? options.replace('&p=on', '') : options;
    formsOf(text).forEach(function (form) {
      tries.push({query: 's=' + encodeURIComponent(form) + stemOptions, form: form});
    });
    return {query: tries[0].query, text: text, tries: tries, at: 0};
  }

  function update(fromAddress) {
    var text = field.value;
    var empty = text.trim() === '';
    note.classList.toggle('montrata', !empty && translationsAdded());
    if (!fromAddress) writeAddress(empty ? '' : queryOfForm());
    clearTimeout(recentTimer);
    if (empty) {
      wanted = null;
      showNothing();
      return;
    }
    var search = searchOfForm();
    if (wanted && wanted.query === search.query && wanted.text === text) return;
    home.hidden = true;
    recent.hidden = true;
    wanted = search;
    if (shownQuery !== search.query || results.dataset.shown !== text) {
      // No frame shows the results of a text that has left the box; the area keeps its height
      // until the new ones come, so nothing below it moves.
      results.classList.add('malnova');
      results.dataset.shown = '';
      shownQuery = null;
      hint.hidden = true;
    }
    next();
  }

  // Sends the next request the wanted search needs, unless one is in flight. Pages seen before are
  // placed at once, in this task.
  function next() {
    while (!busy && wanted && wanted.at < wanted.tries.length) {
      var search = wanted;
      var query = search.tries[search.at].query;
      var page = pages.get(query);
      if (page) {
        arrived(search, page);
        continue;
      }
      busy = true;
      fetchPage(query).then(function (page) {
        busy = false;
        remember(page.query, page);
        arrived(wanted, page);
        next();
      }, function () {
        busy = false;
        if (wanted) wanted.at = wanted.tries.length;  // the server is gone: no more tries
        next();
      });
    }
  }

  function arrived(search, page) {
    if (!search || search.tries[search.at].query !== page.query) return;  // a text since replaced
    var last = search.at === search.tries.length - 1;
    if (page.found) {
      place(search, page, search.tries[search.at].form);
      search.at = search.tries.length;
    } else if (last) {
      var first = pages.get(search.tries[0].query) || page;
      place(search, first, null);
      search.at = search.tries.length;
      suggest(search);
    } else {
      search.at++;
    }
  }

  function place(search, page, form) {
    var nodes = [];
    if (form) {
      var line = document.createElement('p');
      line.className = 'derivo';
      line.textContent = derivedWord(page, form) + ' \u2014 por \u00ab' + search.text.trim() + '\u00bb';
      nodes.push(line);
    }
    var rest = page.body ? importNodes(page.body.firstChild, nodes, FIRST_NODES, page.base) : null;
    results.replaceChildren.apply(results, nodes);
    var generation = ++placing;
    if (rest || page.rest) placeRest(rest, page, generation, 0);
    results.classList.toggle('nenio', !page.found);
    results.classList.remove('malnova');
    results.dataset.shown = search.text;
    results.dataset.query = page.query;
    shownQuery = search.query;
    hint.hidden = true;
    clearTimeout(recentTimer);
    if (page.found && keepShown) keepNow();
    else if (page.found) recentTimer = setTimeout(keepNow, RECENT_AFTER_MS);
    keepShown = false;
  }

  // Imports up to `count` nodes from `child` on into `nodes`, their links made absolute; returns the
  // node after them, or null.
  function importNodes(child, nodes, count, base) {
    for (var n = 0; child && n < count; child = child.nextSibling, n++) {
      var node = document.importNode(child, true);
      if (node.querySelectorAll) absolute(node, base);
      nodes.push(node);
    }
    return child;
  }

  // The rest of a long page, a step at a time, unless another page (or none) is shown meanwhile:
  // the nodes after the first ones, then those of each further part.
  function placeRest(child, page, generation, part) {
    setTimeout(function () {
      if (generation !== placing) return;
      var parts = articlePartsOf(page);
      if (!child && part < parts.length) {
        var body = new DOMParser().parseFromString('<div>' + parts[part++], 'text/html').body.querySelector('div');
        child = body && body.firstChild;
      }
      var nodes = [];
      var next = child ? importNodes(child, nodes, MORE_NODES, page.base) : null;
      if (nodes.length) results.append.apply(results, nodes);
      if (next || part < parts.length) placeRest(next, page, generation, part);
    }, 0);
  }

  // The links of a result page lead where they lead from the server's base.
  function absolute(node, base) {
    [].slice.call(node.querySelectorAll('a[href], img[src]')).concat(node.matches('a[href], img[src]') ? [node] : [])
      .forEach(function (element) {
        var name = element.hasAttribute('href') ? 'href' : 'src';
        var value = element.getAttribute(name);
        if (value.charAt(0) !== '#') element.setAttribute(name, new URL(value, base).href);
      });
  }

  // The word to name in the line above a derived result: the form tried, or for a Russian stem the
  // word of the dictionary it found.
  function derivedWord(page, form) {
    if (isCyrillic(form)) {
      var mark = page.body && page.body.querySelector('span.found');
      var word = mark ? (mark.textContent.toLowerCase().match(/[\u0400-\u04ff]+/) || [''])[0] : '';
      return word.indexOf(form) === 0 ? word : form + '\u2026';
    }
    return unfold(form);
  }

  function showNothing() {
    ++placing;
    results.replaceChildren();
    results.classList.remove('nenio', 'malnova');
    results.dataset.shown = '';
    results.dataset.query = '';
    shownQuery = null;
    hint.hidden = true;
    home.hidden = false;
    showRecent();
  }

  // ---- The last searches. ------------------------------------------------------------------------

  function recentList() {
    try {
      var list = JSON.parse(localStorage.getItem(RECENT_KEY) || '[]');
      return Array.isArray(list) ? list.filter(function (q) { return typeof q === 'string'; }) : [];
    } catch (e) {
      return [];
    }
  }

  function textOf(query) {
    return decodeValue(query.split('&')[0].substr(2));
  }

  // Keeps the search `query` (the form's, as in the address) first in the list. A search that goes
  // on from the last one kept (typed further after a pause) takes its place.
  function keep(query) {
    if (!query || query.indexOf('s=') !== 0) return;
    var options = query.substr(query.indexOf('&') >= 0 ? query.indexOf('&') : query.length);
    var text = textOf(query).trim();
    if (!text) return;
    var list = recentList().filter(function (q) { return q !== query; });
    if (list.length) {
      var last = list[0];
      var lastOptions = last.substr(last.indexOf('&') >= 0 ? last.indexOf('&') : last.length);
      var lastText = textOf(last).trim();
      if (lastOptions === options && (text.indexOf(lastText) === 0 || lastText.indexOf(text) === 0)) list.shift();
    }
    list.unshift(query);
    try {
      localStorage.setItem(RECENT_KEY, JSON.stringify(list.slice(0, RECENT)));
    } catch (e) { /* private mode: nothing kept */ }
  }

  function keepNow() {
    clearTimeout(recentTimer);
    if (shownQuery && results.dataset.shown === field.value && !results.classList.contains('nenio')) {
      keep(queryOfForm());
    }
  }

  function showRecent() {
    var words = recent.querySelector('.vortoj');
    var list = recentList();
    var links = list.map(function (query) {
      var link = document.createElement('a');
      link.href = '#' + query;
      link.textContent = textOf(query);
      var options = query.split('&').slice(1).map(function (o) { return o.charAt(0); }).join('');
      if (options !== 'v') link.title = options;
      return link;
    });
    var nodes = [];
    links.forEach(function (link, i) {
      if (i > 0) nodes.push(document.createTextNode(' \u00b7 '));
      nodes.push(link);
    });
    words.replaceChildren.apply(words, nodes);
    recent.hidden = list.length === 0 || field.value.trim() !== '';
  }

  // ---- Nearest headwords. ------------------------------------------------------------------------

  // The index once: headwords grouped by length, each with the kinds of text it stands in as a
  // bit set: 1 << d for the kind digit d (1 headwords, 2 translations, 3 examples, 4 notes, 5 both
  // of the last two), bit 1 for any other kind, which every search shows.
  function loadIndex() {
    if (!index) {
      index = fetch('index.ind').then(function (response) {
        if (!response.ok) throw new Error('index.ind: ' + response.status);
        return response.arrayBuffer();
      }).then(function (bytes) {
        var text = decoder.decode(bytes);
        var byLength = [];
        var start = 0;
        while (start < text.length) {
          var end = text.indexOf('\n', start);
          if (end < 0) end = text.length;
          var stop = text.charCodeAt(end - 1) === 13 ? end - 1 : end;  // a CR LF line end
          var at = text.indexOf(' ', start);
          if (at < 0 || at > stop) at = stop;
          var word = text.substring(start, at);
          var kinds = 0;
          while (at < stop) {  // at a blank; a reference begins after it unless it is empty
            var digit = text.charCodeAt(at + 1);
            if (at + 1 < stop && digit !== 32) kinds |= digit >= 49 && digit <= 53 ? 1 << (digit - 48) : 1;
            at = text.indexOf(' ', at + 1);
            if (at < 0 || at > stop) at = stop;
          }
          if (word) (byLength[word.length] = byLength[word.length] || []).push({word: word, kinds: kinds});
          start = end + 1;
        }
        return byLength;
      });
      index.catch(function () { index = null; });
    }
    return index;
  }

  // The headwords near a word come from the headword list: its list of parts once, then only the parts
  // whose headwords begin as the word does or nearly so. Where a dictionary has no list (an index
  // made by an older tavos-index), the whole index serves.

  // A text as the index sorts it: each character as its windows-1251 byte, so that strings compare
  // as the index's lines do (bytes unsigned).
  var BYTE_OF = (function () {
    var bytes = new Uint8Array(256);
    for (var i = 0; i < 256; i++) bytes[i] = i;
    var text = decoder.decode(bytes);
    var table = {};
    for (i = 0; i < 256; i++) table[text.charAt(i)] = String.fromCharCode(i);
    return table;
  }());

  function sortKey(text) {
    if (!/[^\x00-\x7f]/.test(text)) return text;
    var key = '';
    for (var i = 0; i < text.length; i++) key += BYTE_OF[text.charAt(i)] || text.charAt(i);
    return key;
  }

  function fetchText(name) {
    return fetch(name).then(function (response) {
      if (!response.ok) throw new Error(name + ': ' + response.status);
      return response.arrayBuffer();
    }).then(function (bytes) {
      return decoder.decode(bytes);
    });
  }

  function loadList() {
    if (!list) {
      list = fetchText(LIST + 'listo.txt').then(function (text) {
        var parts = [];
        text.split('\n').forEach(function (line) {
          var fields = line.split(' ');
          if (fields.length < 3 || !/^[0-9]+\.txt$/.test(fields[0])) return;
          parts.push({name: fields[0], key: sortKey(fields[1]), bytes: +fields[2] || 0, words: null});
        });
        return {parts: parts, size: text.length, byLength: []};
      }, function () {
        return null;
      });
    }
    return list;
  }

  function loadPart(headwords, part) {
    if (!part.words) {
      part.words = fetchText(LIST + part.name).then(function (text) {
        var byLength = headwords.byLength;
        text.split('\n').forEach(function (line) {
          var blank = line.indexOf(' ');
          if (blank <= 0) return;
          var word = line.substring(0, blank);
          var kinds = 0;
          for (var i = blank + 1; i < line.length; i++) {
            var digit = line.charCodeAt(i) - 48;
            kinds |= digit >= 1 && digit <= 5 ? 1 << digit : 1;
          }
          (byLength[word.length] = byLength[word.length] || []).push({word: word, kinds: kinds});
        });
      });
      part.words.catch(function () { part.words = null; });
    }
    return part.words;
  }

  // The parts that hold the headwords beginning with `prefix`, as indexes into `parts`.
  function partsOf(parts, prefix) {
    var low = sortKey(prefix), high = low + '\u0100';  // above every word that begins with it
    var found = [];
    for (var i = 0; i < parts.length; i++) {
      var next = i + 1 < parts.length ? parts[i + 1].key : null;
      if (parts[i].key < high && (next === null || next > low)) found.push(i);
    }
    return found;
  }

  // The beginnings under which the headwords near `typed` most likely stand, nearest first: its
  // first three letters, then with one of them left out or two swapped, then its first two, then
  // its first letter, then any beginning at all. An Esperanto letter in x-notation counts as one.
  function beginningsNear(typed) {
    var t = typed.match(/[cghjsu]x|[\s\S]/g) || [];
    var beginnings = [];
    var add = function () {
      var parts = [].slice.call(arguments);
      if (parts.every(function (p) { return p !== undefined; })) beginnings.push(parts.join(''));
    };
    add(t[0], t[1], t[2]);
    add(t[0], t[1], t[3]);
    add(t[0], t[2], t[1]);
    add(t[0], t[2], t[3]);
    add(t[1], t[0], t[2]);
    add(t[1], t[2], t[3]);
    add(t[0], t[1]);
    add(t[0], t[2]);
    add(t[1], t[0]);
    add(t[1], t[2]);
    add(t[0]);
    add(t[1]);
    beginnings.push('');
    return beginnings;
  }

  // The headwords near `typed` as loaded so far, grouped by length; loads what is missing.
  function headwordsNear(typed) {
    return loadList().then(function (headwords) {
      if (!headwords) return loadIndex();
      var parts = headwords.parts;
      var wanted = [];
      var spent = 0;
      // First the part where the word itself would stand: the words that share the longest beginning
      // with it, even where all that begin with its first letters are too many.
      var key = sortKey(typed), at = 0;
      while (at + 1 < parts.length && parts[at + 1].key <= key) at++;
      [parts.length ? [at] : []].concat(beginningsNear(typed).map(function (beginning) {
        return partsOf(parts, beginning);
      })).forEach(function (range) {
        var more = range.filter(function (i) {
          return !parts[i].words && wanted.indexOf(i) < 0;
        });
        var cost = more.reduce(function (sum, i) { return sum + parts[i].bytes; }, 0);
        if (spent + cost + headwords.size > LIST_BUDGET) return;
        spent += cost;
        wanted = wanted.concat(more);
      });
      return Promise.all(wanted.map(function (i) { return loadPart(headwords, parts[i]); })).then(function () {
        return headwords.byLength;
      });
    });
  }

  // The kinds of text the options search (a reference of another kind always shows).
  function wantedKinds(query) {
    var on = function (name) { return query.indexOf('&' + name + '=on') >= 0; };
    return 1 | (on('v') ? 2 : 0) | (on('t') ? 4 : 0) | (on('k') ? 8 : 0) | (on('e') ? 16 : 0) |
      (on('k') && on('e') ? 32 : 0);
  }

  var rows = [new Int32Array(1), new Int32Array(1), new Int32Array(1)];

  // Edit distance (a swap of two neighbours counts one) from `typed` to `word` and to the nearest
  // beginning of `word`, as [whole, beginning]; anything above `limit` comes back as limit + 1.
  function distance(typed, word, limit) {
    var n = typed.length;
    if (rows[0].length < n + 1) rows = [new Int32Array(n + 1), new Int32Array(n + 1), new Int32Array(n + 1)];
    var older = rows[0], prev = rows[1], cur = rows[2];
    for (var i = 0; i <= n; i++) prev[i] = i;
    var begin = n, prevMin = 0;
    for (var j = 1; j <= word.length; j++) {
      var w = word.charCodeAt(j - 1);
      cur[0] = j;
      var min = j;
      for (i = 1; i <= n; i++) {
        var t = typed.charCodeAt(i - 1);
        var v = prev[i - 1] + (t === w ? 0 : 1);
        if (prev[i] + 1 < v) v = prev[i] + 1;
        if (cur[i - 1] + 1 < v) v = cur[i - 1] + 1;
        if (i > 1 && j > 1 && t === word.charCodeAt(j - 2) && typed.charCodeAt(i - 2) === w &&
            older[i - 2] + 1 < v) v = older[i - 2] + 1;
        cur[i] = v;
        if (v < min) min = v;
      }
      if (cur[n] < begin) begin = cur[n];
      // Two columns past the limit: no later column can come back under it.
      if (min > limit && prevMin > limit) return [limit + 1, Math.min(begin, limit + 1)];
      prevMin = min;
      var spare = older; older = prev; prev = cur; cur = spare;
    }
    return [Math.min(prev[n], limit + 1), Math.min(begin, limit + 1)];
  }

  // The headwords nearest to the typed text, best first.
  function nearest(byLength, typed, exact, kinds) {
    var n = typed.length;
    if (n === 0) return [];
    var limit = n <= 3 ? 1 : n <= 7 ? 2 : 3;
    var found = [];
    // A word of other length is at least the difference away; a prefix search reads only the
    // beginning of a longer word.
    var longest = exact ? Math.min(n + limit, byLength.length - 1) : byLength.length - 1;
    for (var length = Math.max(1, n - limit); length <= longest; length++) {
      var words = byLength[length];
      if (!words) continue;
      for (var k = 0; k < words.length; k++) {
        var entry = words[k];
        if (!(entry.kinds & kinds)) continue;
        var d = distance(typed, entry.word, limit);
        var score = exact ? d[0] : d[1];
        if (score > limit) continue;
        found.push({word: entry.word, score: score, whole: d[0],
                    other: entry.word.charAt(0) === typed.charAt(0) ? 0 : 1});
      }
    }
    found.sort(function (a, b) {
      return a.score - b.score || a.other - b.other || a.whole - b.whole ||
        a.word.length - b.word.length || (a.word < b.word ? -1 : a.word > b.word ? 1 : 0);
    });
    return found.slice(0, SUGGESTIONS).map(function (f) { return f.word; });
  }

  function suggest(search) {
    var started = performance.now();
    var query = search.query;
    var typed = fold(search.text);
    headwordsNear(typed).then(function (byLength) {
      if (search !== wanted || shownQuery !== query) return;
      var options = optionsOfForm();
      var words = nearest(byLength, typed, /&p=on/.test(query), wantedKinds(query));
      // How long it took (the index loaded the first time), for whoever wonders.
      hint.setAttribute('data-ms', String(Math.round(performance.now() - started)));
      var nodes = [];
      words.forEach(function (word, i) {
        if (i > 0) nodes.push(document.createTextNode(', '));
        var link = document.createElement('a');
        var shownWord = unfold(word);
        link.href = '#s=' + encodeURIComponent(shownWord) + options;
        link.textContent = shownWord;
        nodes.push(link);
      });
      if (words.length) nodes.push(document.createTextNode('?'));
      hintWords.replaceChildren.apply(hintWords, nodes);
      hint.hidden = words.length === 0;
    }, function () {
      hint.hidden = true;
    });
  }

  // ---- Keys. -------------------------------------------------------------------------------------

  function editable(element) {
    return element && (element.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(element.tagName) &&
      !/^(checkbox|radio|submit|button)$/.test(element.type));
  }

  // The links the arrow keys walk: the nearest headwords, or the last searches while the box is empty.
  function walkable() {
    var list = !hint.hidden ? hintWords : !recent.hidden ? recent.querySelector('.vortoj') : null;
    return list ? [].slice.call(list.querySelectorAll('a')) : [];
  }

  function clearBox() {
    keepNow();  // what was read before the box was emptied
    field.value = '';
    chosen = false;
    update();
    field.focus();
  }

  document.addEventListener('keydown', function (event) {
    if (event.ctrlKey || event.metaKey || event.altKey || event.defaultPrevented) return;
    var target = event.target;
    if (event.key === '/' && !editable(target)) {
      event.preventDefault();
      field.focus();
      field.select();
      return;
    }
    var links = walkable();
    var at = links.indexOf(target);
    if (event.key === 'Escape' && (target === field || at >= 0 || !editable(target))) {
      if (field.value === '' && target === field) return;
      event.preventDefault();
      clearBox();
      return;
    }
    if (!links.length || target !== field && at < 0) return;
    if (event.key === 'ArrowDown' || at >= 0 && event.key === 'ArrowRight') {
      event.preventDefault();
      links[Math.min(at + 1, links.length - 1)].focus();
    } else if (event.key === 'ArrowUp' || at >= 0 && event.key === 'ArrowLeft') {
      if (at < 0) return;
      event.preventDefault();
      if (at === 0) field.focus();
      else links[at - 1].focus();
    }
  });

  // ---- Wiring. -----------------------------------------------------------------------------------

  field.addEventListener('input', function () {
    if (field.value.trim() === '') chosen = false;
    update();
  });
  form.addEventListener('change', function (event) {
    if (event.target === field) return;
    chosen = true;
    update();
  });
  form.addEventListener('submit', function (event) {
    event.preventDefault();
    // Enter on a text that found nothing takes the nearest headword.
    var first = !hint.hidden && hintWords.querySelector('a');
    if (first) {
      first.click();
      return;
    }
    update();
    keepNow();
  });
  results.addEventListener('click', function (event) {
    if (event.target.closest && event.target.closest('a')) keepNow();
  });
  recent.querySelector('.forigu').addEventListener('click', function () {
    try {
      localStorage.removeItem(RECENT_KEY);
    } catch (e) { /* nothing kept */ }
    showRecent();
    field.focus();
  });
  window.addEventListener('pagehide', keepNow);
  // Back, Forward and the links of the hint change the address: the form follows it.
  function follow() {
    chosen = false;
    keepShown = true;
    if (!formFromAddress()) field.value = '';
    update(true);
  }
  window.addEventListener('popstate', follow);
  window.addEventListener('hashchange', follow);

  if (formFromAddress()) update(true);
  else showRecent();
}());
