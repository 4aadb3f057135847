/* Tavo: the start page searches as you type.
 *
 * The form keeps working without this script (a plain GET to the server). With it, a pause of
 * 200 ms in typing, a changed option or Enter shows the server's result page for the text typed so
 * far in the frame below the form. The address keeps the search as #s=TEXT&v=on... (the part after
 * "#" never reaches the server, which answers every address with a "?" by a result page), so a
 * search can be bookmarked, reloaded and gone back to. When a search finds nothing, the headwords
 * of index.ind nearest to the typed text are offered as links.
 *
 * ASCII only: the page is windows-1251, and so is every script it loads.
 */
(function () {
  'use strict';

  var PAUSE_MS = 200;
  var OPTIONS = ['p', 'v', 't', 'e', 'k'];  // the order the server reads them in
  var SUGGESTIONS = 6;

  var form = document.querySelector('form[method="get"]');
  var frame = document.getElementById('rezulto');
  var hint = document.getElementById('sugesto');
  if (!form || !frame || !hint || !window.history || !history.replaceState) return;
  var field = form.elements.s;
  var hintWords = hint.querySelector('.vortoj');

  var timer = null;
  var shown = null;      // the query string of the search in the frame, or null
  var index = null;      // the promise of the parsed index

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

  // ---- The search in the address and in the form. ----------------------------------------------

  function queryOfForm() {
    var q = 's=' + encodeURIComponent(field.value);
    OPTIONS.forEach(function (name) {
      if (form.elements[name].checked) q += '&' + name + '=on';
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
      return new TextDecoder('windows-1251').decode(new Uint8Array(bytes));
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
    // One history entry for one search: the first pause of typing adds it, the next ones amend it.
    if (history.state && history.state.tavo) history.replaceState({tavo: 1}, '', url);
    else history.pushState({tavo: 1}, '', url);
  }

  // ---- Showing results. --------------------------------------------------------------------------

  function search(fromAddress) {
    clearTimeout(timer);
    timer = null;
    var query = field.value.trim() === '' ? '' : queryOfForm();
    if (!fromAddress) writeAddress(query);
    if (query === shown) return;
    shown = query;
    hint.hidden = true;
    if (!query) {
      frame.hidden = true;
      return;
    }
    frame.hidden = false;
    // replace(): the frame's searches stay out of the history; Back leaves the start page.
    frame.contentWindow.location.replace('/?' + query);
  }

  function later() {
    clearTimeout(timer);
    timer = setTimeout(search, PAUSE_MS);
  }

  frame.addEventListener('load', function () {
    var doc;
    try {
      doc = frame.contentDocument;
    } catch (e) {
      return;
    }
    if (!doc || !doc.documentElement || doc.location.href === 'about:blank') return;
    // As tall as the page it shows, so that only the start page scrolls.
    var body = doc.body ? doc.defaultView.getComputedStyle(doc.body) : null;
    var height = doc.documentElement.getBoundingClientRect().height +
      (body ? parseFloat(body.marginTop) + parseFloat(body.marginBottom) : 0);
    frame.style.height = Math.ceil(Math.max(96, height + 4)) + 'px';
    if (shown && doc.location.href === new URL('/?' + shown, location.href).href && !doc.querySelector('dl')) {
      suggest(shown);
    }
  });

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
        var text = new TextDecoder('windows-1251').decode(bytes);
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

  function suggest(query) {
    var started = performance.now();
    loadIndex().then(function (byLength) {
      if (query !== shown) return;
      var typed = fold(decodeValue(query.split('&')[0].substr(2)));
      var options = query.substr(query.indexOf('&') >= 0 ? query.indexOf('&') : query.length);
      var words = nearest(byLength, typed, /&p=on/.test(query), wantedKinds(query));
      // How long it took (the index loaded the first time), for whoever wonders.
      hint.setAttribute('data-ms', String(Math.round(performance.now() - started)));
      while (hintWords.firstChild) hintWords.removeChild(hintWords.firstChild);
      words.forEach(function (word, i) {
        if (i > 0) hintWords.appendChild(document.createTextNode(', '));
        var link = document.createElement('a');
        var shownWord = unfold(word);
        link.href = '#s=' + encodeURIComponent(shownWord) + options;
        link.textContent = shownWord;
        hintWords.appendChild(link);
      });
      if (words.length) hintWords.appendChild(document.createTextNode('?'));
      hint.hidden = words.length === 0;
    }, function () {
      hint.hidden = true;
    });
  }

  // ---- Wiring. -----------------------------------------------------------------------------------

  field.addEventListener('input', later);
  form.addEventListener('change', function (event) {
    if (event.target !== field) search();
  });
  form.addEventListener('submit', function (event) {
    event.preventDefault();
    search();
  });
  // Back, Forward and the links of the hint change the address: the form follows it.
  function follow() {
    if (!formFromAddress()) field.value = '';
    search(true);
  }
  window.addEventListener('popstate', follow);
  window.addEventListener('hashchange', follow);

  if (formFromAddress()) search(true);
}());
