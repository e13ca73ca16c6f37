-- SQL Server's functions for the translated statements of clients on PostgreSQL, in the server's own
-- schema: each keeps the meaning and the error words of SQL Server's function of its name.
-- Every statement can run again over an older set (CREATE OR REPLACE, IF NOT EXISTS).
-- A text argument brings its column's collation into the function. The seed's columns, and those
-- restored from a backup of the embedded engine, have the database's nondeterministic collation,
-- on which PostgreSQL runs no regular expression and no substring search: those run on the value
-- under "default", and the functions compare without regard to case on their own.
CREATE SCHEMA IF NOT EXISTS vevuvevod;
GRANT USAGE ON SCHEMA vevuvevod TO PUBLIC;
CREATE COLLATION IF NOT EXISTS vevuvevod."Chinese_PRC_CI_AS" (provider = icu, locale = 'zh-u-kr-latn-hani');
-- The version of the database's schema as the translator sees it: each translated statement
-- that makes, drops or alters a table, view or index adds one.
CREATE TABLE IF NOT EXISTS vevuvevod.tsql_schema_version (version bigint NOT NULL);
INSERT INTO vevuvevod.tsql_schema_version SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM vevuvevod.tsql_schema_version);
GRANT SELECT, UPDATE ON vevuvevod.tsql_schema_version TO PUBLIC;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_fail(message text, state text) RETURNS void LANGUAGE plpgsql AS $$
BEGIN RAISE EXCEPTION USING MESSAGE = message, ERRCODE = state; END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_fold(v text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
SELECT lower(rtrim(v, ' ')) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_int_range(v numeric, kind text) RETURNS bigint LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE w numeric := trunc(v);
BEGIN
  IF v IS NULL THEN RETURN NULL; END IF;
  IF kind = 'bit' THEN RETURN CASE WHEN w <> 0 THEN 1 ELSE 0 END; END IF;
  IF (kind = 'tinyint' AND (w < 0 OR w > 255)) OR (kind = 'smallint' AND (w < -32768 OR w > 32767))
     OR (kind = 'int' AND (w < -2147483648 OR w > 2147483647))
     OR (w < -9223372036854775808 OR w > 9223372036854775807) THEN
    PERFORM vevuvevod.tsql_fail('Arithmetic overflow error converting expression to data type ' || kind || '.', '22003');
  END IF;
  RETURN w::bigint;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_int(v bigint, kind text) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$
SELECT vevuvevod.tsql_int_range(v::numeric, kind) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_int(v numeric, kind text) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$
SELECT vevuvevod.tsql_int_range(v, kind) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_int(v double precision, kind text) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$
SELECT vevuvevod.tsql_int_range(trunc(v)::numeric, kind) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_int(v boolean, kind text) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$
SELECT v::integer::bigint $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_int(v text, kind text) RETURNS bigint LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE t text COLLATE "default" := btrim(v, E' \t\r\n');
BEGIN
  IF v IS NULL THEN RETURN NULL; END IF;
  IF t = '' THEN RETURN 0; END IF;
  IF t !~ '^[+-]?[0-9]+$' THEN
    PERFORM vevuvevod.tsql_fail('Conversion failed when converting the varchar value ''' || v || ''' to data type ' || kind || '.', '22018');
  END IF;
  RETURN vevuvevod.tsql_int_range(t::numeric, kind);
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_number(v text, exponent boolean) RETURNS numeric LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE t text COLLATE "default" := btrim(v, E' \t\r\n');
BEGIN
  IF v IS NULL THEN RETURN NULL; END IF;
  IF t = '' THEN RETURN 0; END IF;
  IF t ~ '^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)$' OR (exponent AND t ~ '^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)[eE][+-]?[0-9]+$') THEN
    RETURN t::numeric;
  END IF;
  PERFORM vevuvevod.tsql_fail('Error converting data type varchar to ' || CASE WHEN exponent THEN 'float' ELSE 'numeric' END || '.', '22018');
  RETURN NULL;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_float(v double precision) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$ SELECT v $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_float(v boolean) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$ SELECT v::integer::double precision $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_float(v text) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$
SELECT vevuvevod.tsql_number(v, true)::double precision $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_decimal(v numeric, p integer, s integer) RETURNS numeric LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE r numeric := round(v, s);
BEGIN
  IF abs(r) >= 10::numeric ^ (p - s) THEN
    PERFORM vevuvevod.tsql_fail('Arithmetic overflow error converting numeric to data type numeric.', '22003');
  END IF;
  RETURN r;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_decimal(v double precision, p integer, s integer) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$
SELECT vevuvevod.tsql_decimal(round(v::numeric, 15 - greatest(0, floor(log(greatest(abs(v), 1e-300)::numeric))::integer)), p, s) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_decimal(v boolean, p integer, s integer) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$
SELECT vevuvevod.tsql_decimal(v::integer::numeric, p, s) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_decimal(v text, p integer, s integer) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$
SELECT vevuvevod.tsql_decimal(vevuvevod.tsql_number(v, false), p, s) $$;
-- An amount of money rounded to four decimals, refused outside money's range (smallmoney's when
-- small is 1).
CREATE OR REPLACE FUNCTION vevuvevod.tsql_money(v numeric, small integer) RETURNS numeric LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE r numeric := round(v, 4);
BEGIN
  IF (small <> 0 AND (r < -214748.3648 OR r > 214748.3647))
     OR r < -922337203685477.5808 OR r > 922337203685477.5807 THEN
    PERFORM vevuvevod.tsql_fail('Arithmetic overflow error converting numeric to data type ' || CASE WHEN small <> 0 THEN 'smallmoney' ELSE 'money' END || '.', '22003');
  END IF;
  RETURN r;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_money(v double precision, small integer) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$
SELECT vevuvevod.tsql_money(round(v::numeric, 15 - greatest(0, floor(log(greatest(abs(v), 1e-300)::numeric))::integer)), small) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_money(v boolean, small integer) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$
SELECT vevuvevod.tsql_money(v::integer::numeric, small) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_money(v text, small integer) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$
SELECT vevuvevod.tsql_money(vevuvevod.tsql_number(v, false), small) $$;
-- A uniqueidentifier read from a string (32 hex digits in groups of 8-4-4-4-12, braces around
-- them allowed) in the form it is kept: upper case without braces.
CREATE OR REPLACE FUNCTION vevuvevod.tsql_guid(v text) RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE m text[] := regexp_match(btrim(v, E' \t\r\n\f') COLLATE "default", '^(\{?)([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})(\}?)$');
BEGIN
  IF v IS NULL THEN RETURN NULL; END IF;
  IF m IS NULL OR (m[1] = '') <> (m[3] = '') THEN
    PERFORM vevuvevod.tsql_fail('Syntax error converting from a character string to uniqueidentifier.', '22018');
  END IF;
  RETURN upper(m[2]);
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_in_range(v timestamp, message text) RETURNS timestamp(3) LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF v < '1753-01-01' OR v >= '10000-01-01' THEN PERFORM vevuvevod.tsql_fail(message, '22008'); END IF;
  RETURN v;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_datetime(v timestamp, style integer) RETURNS timestamp(3) LANGUAGE sql IMMUTABLE AS $$ SELECT v $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_datetime(v double precision, style integer) RETURNS timestamp(3) LANGUAGE sql IMMUTABLE AS $$
SELECT vevuvevod.tsql_in_range(timestamp '1900-01-01' + make_interval(secs => round((v * 86400000)::numeric) / 1000), 'Arithmetic overflow error converting expression to data type datetime.') $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_datetime(v text, style integer) RETURNS timestamp(3) LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE t text COLLATE "default" := btrim(v); m text[]; r timestamp;
BEGIN
  IF v IS NULL THEN RETURN NULL; END IF;
  BEGIN
    IF t = '' THEN RETURN timestamp '1900-01-01'; END IF;
    m := regexp_match(t, '^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})(?:[ T]([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2})(?:\.([0-9]{1,3}))?)?)?$');
    IF m IS NULL THEN m := regexp_match(t, '^([0-9]{4})/([0-9]{1,2})/([0-9]{1,2})(?: ([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2})(?:\.([0-9]{1,3}))?)?)?$'); END IF;
    IF m IS NULL THEN m := regexp_match(t, '^([0-9]{4})\.([0-9]{1,2})\.([0-9]{1,2})$'); END IF;
    IF m IS NULL THEN m := regexp_match(t, '^([0-9]{4})([0-9]{2})([0-9]{2})(?: ([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2}))?)?$'); END IF;
    IF m IS NULL THEN
      m := regexp_match(t, '^([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})(?: ([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2}))?)?$');
      IF m IS NOT NULL THEN
        m := CASE WHEN style IN (3, 103) THEN ARRAY[m[3], m[2], m[1], m[4], m[5], m[6]] ELSE ARRAY[m[3], m[1], m[2], m[4], m[5], m[6]] END;
      END IF;
    END IF;
    IF m IS NULL THEN
      m := regexp_match(t, '^([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2})(?:\.([0-9]{1,3}))?)?$');
      IF m IS NOT NULL THEN m := ARRAY['1900', '1', '1', m[1], m[2], m[3], m[4]]; END IF;
    END IF;
    IF m IS NULL THEN
      r := NULL;
    ELSE
      r := make_timestamp(m[1]::int, m[2]::int, m[3]::int, coalesce(m[4], '0')::int, coalesce(m[5], '0')::int,
                          coalesce(m[6], '0')::int + coalesce(rpad(m[7], 3, '0'), '0')::int / 1000.0);
    END IF;
  EXCEPTION WHEN others THEN r := NULL;
  END;
  IF r IS NULL THEN
    PERFORM vevuvevod.tsql_fail('Syntax error converting datetime from character string.', '22007');
  END IF;
  IF r < '1753-01-01' OR r >= '10000-01-01' THEN
    PERFORM vevuvevod.tsql_fail('The conversion of a char data type to a datetime data type resulted in an out-of-range datetime value.', '22008');
  END IF;
  RETURN r;
END $$;
-- The value for a smalldatetime column, to the nearest minute (29.999 seconds round up), refused
-- outside 1900-01-01 to 2079-06-06 23:59.
CREATE OR REPLACE FUNCTION vevuvevod.tsql_smalldatetime(v timestamp) RETURNS timestamp LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF v < '1900-01-01' OR v >= '2079-06-06 23:59:29.999' THEN
    PERFORM vevuvevod.tsql_fail('The conversion of char data type to smalldatetime data type resulted in an out-of-range smalldatetime value.', '22008');
  END IF;
  RETURN date_trunc('minute', v::timestamp(3) + interval '30.001 seconds');
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_datetime_number(v timestamp) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$
SELECT extract(epoch FROM (v - timestamp '1900-01-01'))::double precision / 86400 $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_datetime_number(v text) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$
SELECT vevuvevod.tsql_datetime_number(vevuvevod.tsql_datetime(v, 0)::timestamp) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_datetime_number(v double precision) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$ SELECT v $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_datetime_plus(v timestamp, days double precision) RETURNS timestamp(3) LANGUAGE sql IMMUTABLE AS $$
SELECT vevuvevod.tsql_in_range(v + make_interval(secs => round((days * 86400000)::numeric) / 1000), 'Arithmetic overflow error converting expression to data type datetime.') $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_datetime_minus(a timestamp, b timestamp) RETURNS timestamp(3) LANGUAGE sql IMMUTABLE AS $$
SELECT vevuvevod.tsql_in_range(timestamp '1900-01-01' + (a - b), 'Arithmetic overflow error converting expression to data type datetime.') $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_format_datetime(v timestamp, style integer) RETURNS varchar LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE y text := CASE WHEN style >= 100 THEN 'YYYY' ELSE 'YY' END;
BEGIN
  IF v IS NULL THEN RETURN NULL; END IF;
  CASE style % 100
    WHEN 0 THEN RETURN rpad(to_char(v, 'Mon'), 4) || lpad(extract(day FROM v)::text, 2) || ' ' || to_char(v, 'YYYY') || ' ' || lpad(to_char(v, 'FMHH12:MI'), 5) || to_char(v, 'AM');
    WHEN 1 THEN RETURN to_char(v, 'MM/DD/' || y);
    WHEN 2 THEN RETURN to_char(v, y || '.MM.DD');
    WHEN 3 THEN RETURN to_char(v, 'DD/MM/' || y);
    WHEN 4 THEN RETURN to_char(v, 'DD.MM.' || y);
    WHEN 5 THEN RETURN to_char(v, 'DD-MM-' || y);
    WHEN 8 THEN RETURN to_char(v, 'HH24:MI:SS');
    WHEN 10 THEN RETURN to_char(v, 'MM-DD-' || y);
    WHEN 11 THEN RETURN to_char(v, y || '/MM/DD');
    WHEN 12 THEN RETURN to_char(v, y || 'MMDD');
    ELSE NULL;
  END CASE;
  IF style IN (20, 120) THEN RETURN to_char(v, 'YYYY-MM-DD HH24:MI:SS'); END IF;
  IF style IN (21, 121) THEN RETURN to_char(v, 'YYYY-MM-DD HH24:MI:SS.MS'); END IF;
  IF style = 23 THEN RETURN to_char(v, 'YYYY-MM-DD'); END IF;
  IF style = 126 THEN RETURN to_char(v, 'YYYY-MM-DD"T"HH24:MI:SS.MS'); END IF;
  PERFORM vevuvevod.tsql_fail(style || ' is not a valid style number when converting from datetime to a character string.', '22023');
  RETURN NULL;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_text_decimal(v numeric, scale integer) RETURNS varchar LANGUAGE sql IMMUTABLE AS $$
SELECT round(v, scale)::text $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_text_float(v double precision) RETURNS varchar LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE t text;
BEGIN
  IF v IS NULL THEN RETURN NULL; END IF;
  IF v <> 0 AND (abs(v) >= 1e6 OR abs(v) < 1e-4) THEN
    t := btrim(to_char(v, '9.99999EEEE'));
    RETURN regexp_replace(split_part(t, 'e', 1), '\.?0+$', '') || 'e' || left(split_part(t, 'e', 2), 1)
           || lpad(substr(split_part(t, 'e', 2), 2), 3, '0');
  END IF;
  t := round(v::numeric, greatest(0, 5 - floor(log(greatest(abs(v), 1e-300)::numeric))::integer))::text;
  IF position('.' IN t) > 0 THEN t := rtrim(rtrim(t, '0'), '.'); END IF;
  RETURN t;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_codepage_length(v text) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
SELECT length(v) + length(regexp_replace(v COLLATE "default", '[\x01-\x7f]', '', 'g')) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_cut(v text, n integer, codepage integer) RETURNS varchar LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE i integer := 0; used integer := 0;
BEGIN
  IF v IS NULL THEN RETURN NULL; END IF;
  IF codepage = 0 THEN RETURN left(v, n); END IF;
  WHILE i < length(v) LOOP
    used := used + CASE WHEN ascii(substr(v, i + 1, 1)) < 128 THEN 1 ELSE 2 END;
    EXIT WHEN used > n;
    i := i + 1;
  END LOOP;
  RETURN left(v, i);
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_fit(v text, n integer, codepage integer) RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF (CASE WHEN codepage = 0 THEN length(v) ELSE vevuvevod.tsql_codepage_length(v) END) > n THEN
    PERFORM vevuvevod.tsql_fail('String or binary data would be truncated.', '22001');
  END IF;
  RETURN v;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_fit(v bytea, n integer, codepage integer) RETURNS bytea LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF octet_length(v) > n THEN
    PERFORM vevuvevod.tsql_fail('String or binary data would be truncated.', '22001');
  END IF;
  RETURN v;
END $$;
-- The arithmetic is SQL functions, which PostgreSQL puts into the statement; the divisor goes
-- through the function that refuses 0, which PostgreSQL computes once for a constant.
CREATE OR REPLACE FUNCTION vevuvevod.tsql_nonzero(d numeric) RETURNS numeric LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF d = 0 THEN RAISE EXCEPTION USING MESSAGE = 'Divide by zero error encountered.', ERRCODE = '22012'; END IF;
  RETURN d;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_nonzero(d bigint) RETURNS bigint LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF d = 0 THEN RAISE EXCEPTION USING MESSAGE = 'Divide by zero error encountered.', ERRCODE = '22012'; END IF;
  RETURN d;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_nonzero(d double precision) RETURNS double precision LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF d = 0 THEN RAISE EXCEPTION USING MESSAGE = 'Divide by zero error encountered.', ERRCODE = '22012'; END IF;
  RETURN d;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_idiv(a bigint, b bigint) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$
SELECT a / vevuvevod.tsql_nonzero(b) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_div(a numeric, b numeric) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$
SELECT a / vevuvevod.tsql_nonzero(b) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_div(a double precision, b double precision) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$
SELECT a / vevuvevod.tsql_nonzero(b) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_mod(a integer, b integer) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
SELECT (a % vevuvevod.tsql_nonzero(b::bigint))::integer $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_mod(a bigint, b bigint) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$
SELECT a % vevuvevod.tsql_nonzero(b) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_mod(a numeric, b numeric) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$
SELECT mod(a, vevuvevod.tsql_nonzero(b)) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_like_pattern(p text, esc text) RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE r text := ''; i integer := 1; c text; n integer := length(p); j integer;
BEGIN
  IF esc IS NOT NULL AND length(esc) <> 1 THEN
    PERFORM vevuvevod.tsql_fail('The invalid escape character "' || esc || '" was specified in a LIKE predicate.', '22025');
  END IF;
  WHILE i <= n LOOP
    c := substr(p, i, 1);
    IF esc IS NOT NULL AND c = esc AND i < n THEN
      i := i + 1; r := r || regexp_replace(substr(p, i, 1), '([^[:alnum:]])', '\\\1', 'g');
    ELSIF c = '%' THEN r := r || '.*';
    ELSIF c = '_' THEN r := r || '.';
    ELSIF c = '[' AND position(']' IN substr(p, i + 1)) > 0 THEN
      j := i + position(']' IN substr(p, i + 1));
      r := r || '[' || CASE WHEN substr(p, i + 1, 1) = '^' THEN '^' || replace(replace(substr(p, i + 2, j - i - 2), '\', '\\'), '[', '\[')
                            ELSE replace(replace(substr(p, i + 1, j - i - 1), '\', '\\'), '[', '\[') END || ']';
      i := j;
    ELSE r := r || regexp_replace(c, '([^[:alnum:]])', '\\\1', 'g');
    END IF;
    i := i + 1;
  END LOOP;
  RETURN '^' || r || '$';
END $$;
-- An SQL function, so that PostgreSQL puts it into the statement and makes the regular
-- expression of a constant pattern once.
CREATE OR REPLACE FUNCTION vevuvevod.tsql_like(v text, p text, esc text DEFAULT NULL) RETURNS boolean LANGUAGE sql IMMUTABLE AS $$
SELECT lower(v COLLATE "default") ~ vevuvevod.tsql_like_pattern(lower(p COLLATE "default"), esc COLLATE "default") $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_getdate() RETURNS timestamp(3) LANGUAGE sql VOLATILE AS $$ SELECT clock_timestamp()::timestamp(3) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_getutcdate() RETURNS timestamp(3) LANGUAGE sql VOLATILE AS $$ SELECT (clock_timestamp() AT TIME ZONE 'UTC')::timestamp(3) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_dateadd(part text, n bigint, v timestamp) RETURNS timestamp(3) LANGUAGE sql IMMUTABLE AS $$
SELECT vevuvevod.tsql_in_range(v + CASE part
  WHEN 'year' THEN make_interval(years => n::int) WHEN 'quarter' THEN make_interval(months => n::int * 3)
  WHEN 'month' THEN make_interval(months => n::int) WHEN 'week' THEN make_interval(days => n::int * 7)
  WHEN 'hour' THEN make_interval(hours => n::int) WHEN 'minute' THEN make_interval(mins => n::int)
  WHEN 'second' THEN make_interval(secs => n) WHEN 'millisecond' THEN make_interval(secs => n / 1000.0)
  ELSE make_interval(days => n::int) END, 'Adding a value to a ''datetime'' column caused overflow.') $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_datediff(part text, a timestamp, b timestamp) RETURNS integer LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE r numeric;
BEGIN
  r := CASE part
    WHEN 'year' THEN extract(year FROM b) - extract(year FROM a)
    WHEN 'quarter' THEN (extract(year FROM b) * 4 + extract(quarter FROM b)) - (extract(year FROM a) * 4 + extract(quarter FROM a))
    WHEN 'month' THEN (extract(year FROM b) * 12 + extract(month FROM b)) - (extract(year FROM a) * 12 + extract(month FROM a))
    WHEN 'week' THEN floor((b::date - date '1899-12-31') / 7.0) - floor((a::date - date '1899-12-31') / 7.0)
    WHEN 'hour' THEN floor(extract(epoch FROM date_trunc('hour', b)) / 3600) - floor(extract(epoch FROM date_trunc('hour', a)) / 3600)
    WHEN 'minute' THEN floor(extract(epoch FROM date_trunc('minute', b)) / 60) - floor(extract(epoch FROM date_trunc('minute', a)) / 60)
    WHEN 'second' THEN floor(extract(epoch FROM date_trunc('second', b))) - floor(extract(epoch FROM date_trunc('second', a)))
    WHEN 'millisecond' THEN round(extract(epoch FROM b) * 1000) - round(extract(epoch FROM a) * 1000)
    ELSE b::date - a::date END;
  IF abs(r) > 2147483647 THEN
    PERFORM vevuvevod.tsql_fail('Difference of two datetime columns caused overflow at runtime.', '22003');
  END IF;
  RETURN r::integer;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_datepart(part text, v timestamp) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
SELECT CASE part
  WHEN 'year' THEN extract(year FROM v) WHEN 'quarter' THEN extract(quarter FROM v) WHEN 'month' THEN extract(month FROM v)
  WHEN 'dayofyear' THEN extract(doy FROM v) WHEN 'day' THEN extract(day FROM v)
  WHEN 'week' THEN vevuvevod.tsql_datediff('week', date_trunc('year', v)::timestamp, v) + 1
  WHEN 'weekday' THEN extract(dow FROM v) + 1 WHEN 'hour' THEN extract(hour FROM v) WHEN 'minute' THEN extract(minute FROM v)
  WHEN 'second' THEN floor(extract(second FROM v)) WHEN 'millisecond' THEN round(extract(milliseconds FROM v)) % 1000
  END::integer $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_datename(part text, v timestamp) RETURNS varchar LANGUAGE sql IMMUTABLE AS $$
SELECT CASE part WHEN 'month' THEN to_char(v, 'FMMonth') WHEN 'weekday' THEN to_char(v, 'FMDay')
  ELSE vevuvevod.tsql_datepart(part, v)::text END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_len(v text) RETURNS integer LANGUAGE sql IMMUTABLE AS $$ SELECT length(rtrim(v, ' ')) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_datalength(v text, codepage integer) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
SELECT CASE WHEN codepage <> 0 THEN vevuvevod.tsql_codepage_length(v) ELSE length(v) * 2 END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_charindex(wanted text, v text, start bigint) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
SELECT CASE WHEN wanted = '' THEN 0 WHEN strpos(lower(substr(v COLLATE "default", greatest(start, 1)::int)), lower(wanted COLLATE "default")) = 0 THEN 0
  ELSE strpos(lower(substr(v COLLATE "default", greatest(start, 1)::int)), lower(wanted COLLATE "default")) + greatest(start, 1)::int - 1 END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_patindex(p text, v text) RETURNS integer LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE anywhere boolean := left(p, 1) = '%'; rest text := CASE WHEN left(p, 1) = '%' THEN substr(p, 2) ELSE p END;
BEGIN
  IF p IS NULL OR v IS NULL THEN RETURN NULL; END IF;
  FOR i IN 0 .. CASE WHEN anywhere THEN length(v) ELSE 0 END LOOP
    IF vevuvevod.tsql_like(substr(v, i + 1), rest) THEN RETURN i + 1; END IF;
  END LOOP;
  RETURN 0;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_substring(v text, start bigint, n bigint) RETURNS varchar LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE f bigint := greatest(start, 1); e bigint := least(start + n, length(v) + 1);
BEGIN
  IF v IS NULL OR start IS NULL OR n IS NULL THEN RETURN NULL; END IF;
  IF n < 0 THEN PERFORM vevuvevod.tsql_fail('Invalid length parameter passed to the substring function.', '22023'); END IF;
  RETURN CASE WHEN e > f THEN substr(v, f::int, (e - f)::int) ELSE '' END;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_left(v text, n bigint) RETURNS varchar LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF n < 0 THEN PERFORM vevuvevod.tsql_fail('Invalid length parameter passed to the left function.', '22023'); END IF;
  RETURN left(v, n::int);
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_right(v text, n bigint) RETURNS varchar LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF n < 0 THEN PERFORM vevuvevod.tsql_fail('Invalid length parameter passed to the right function.', '22023'); END IF;
  RETURN right(v, n::int);
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_upper(v text) RETURNS varchar LANGUAGE sql IMMUTABLE AS $$ SELECT upper(v) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_lower(v text) RETURNS varchar LANGUAGE sql IMMUTABLE AS $$ SELECT lower(v) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_reverse(v text) RETURNS varchar LANGUAGE sql IMMUTABLE AS $$ SELECT reverse(v) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_ascii(v text) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
SELECT CASE WHEN v IS NULL OR v = '' THEN NULL WHEN ascii(v) < 128 THEN ascii(v) ELSE get_byte(convert_to(left(v, 1), 'GBK'), 0) END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_unicode(v text) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
SELECT CASE WHEN v IS NULL OR v = '' THEN NULL ELSE ascii(v) END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_isnumeric(v text) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
SELECT CASE WHEN v IS NOT NULL AND btrim(v) COLLATE "default" ~ '^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$' THEN 1 ELSE 0 END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_isdate(v text) RETURNS integer LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF v IS NULL OR btrim(v) = '' THEN RETURN 0; END IF;
  PERFORM vevuvevod.tsql_datetime(v, 0);
  RETURN 1;
EXCEPTION WHEN others THEN RETURN 0;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_replace(v text, f text, t text) RETURNS varchar LANGUAGE sql IMMUTABLE AS $$
SELECT CASE WHEN f = '' THEN v ELSE regexp_replace(v COLLATE "default", regexp_replace(f COLLATE "default", '([^[:alnum:]])', '\\\1', 'g'), replace(t COLLATE "default", '\', '\\'), 'gi') END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_stuff(v text, start bigint, n bigint, ins text) RETURNS varchar LANGUAGE sql IMMUTABLE AS $$
SELECT CASE WHEN start < 1 OR start > length(v) OR n < 0 THEN NULL
  ELSE left(v, start::int - 1) || coalesce(ins, '') || substr(v, (start + n)::int) END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_replicate(v text, n bigint) RETURNS varchar LANGUAGE sql IMMUTABLE AS $$
SELECT CASE WHEN n < 0 THEN NULL ELSE repeat(v, least(n, 8000 / greatest(1, length(v)))::int) END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_str(v double precision, n bigint, decimals bigint) RETURNS varchar LANGUAGE sql IMMUTABLE AS $$
SELECT CASE WHEN n <= 0 OR n > 8000 THEN NULL
  WHEN length(round(v::numeric, least(16, greatest(0, decimals))::int)::text) > n THEN repeat('*', n::int)
  ELSE lpad(round(v::numeric, least(16, greatest(0, decimals))::int)::text, n::int) END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_char(c bigint) RETURNS varchar LANGUAGE sql IMMUTABLE AS $$
SELECT CASE WHEN c < 1 OR c > 65535 THEN NULL ELSE chr(c::int) END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_round(v bigint, places bigint, truncate bigint) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$
SELECT (CASE WHEN truncate <> 0 THEN trunc(v::numeric, places::int) ELSE round(v::numeric, places::int) END)::bigint $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_round(v numeric, places bigint, truncate bigint) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$
SELECT CASE WHEN truncate <> 0 THEN trunc(v, places::int) ELSE round(v, places::int) END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_round(v double precision, places bigint, truncate bigint) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$
SELECT vevuvevod.tsql_round(round(v::numeric, 15), places, truncate)::double precision $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_ceiling(v bigint) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$ SELECT v $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_ceiling(v numeric) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT ceil(v) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_ceiling(v double precision) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$ SELECT ceil(v) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_floor(v bigint) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$ SELECT v $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_floor(v numeric) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT floor(v) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_floor(v double precision) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$ SELECT floor(v) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_sign(v bigint) RETURNS bigint LANGUAGE sql IMMUTABLE AS $$ SELECT sign(v)::bigint $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_sign(v numeric) RETURNS numeric LANGUAGE sql IMMUTABLE AS $$ SELECT sign(v) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_sign(v double precision) RETURNS double precision LANGUAGE sql IMMUTABLE AS $$ SELECT sign(v) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_sqrt(v double precision) RETURNS double precision LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF v < 0 THEN PERFORM vevuvevod.tsql_fail('A domain error occurred.', '2201F'); END IF;
  RETURN sqrt(v);
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_power(a double precision, b double precision, whole integer) RETURNS double precision LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE r double precision;
BEGIN
  IF a IS NULL OR b IS NULL THEN RETURN NULL; END IF;
  BEGIN r := power(a, b);
  EXCEPTION WHEN others THEN PERFORM vevuvevod.tsql_fail('A domain error occurred.', '2201F');
  END;
  RETURN CASE WHEN whole <> 0 THEN trunc(r) ELSE r END;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_newid() RETURNS varchar LANGUAGE sql VOLATILE AS $$ SELECT upper(gen_random_uuid()::text) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_db_name() RETURNS varchar LANGUAGE sql STABLE AS $$ SELECT current_database()::varchar $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_object_name(v text) RETURNS text LANGUAGE sql IMMUTABLE AS $$
SELECT CASE WHEN btrim(split_part(v COLLATE "default", '.', -1)) ~ '^\[.*\]$' THEN substr(btrim(split_part(v COLLATE "default", '.', -1)), 2, length(btrim(split_part(v COLLATE "default", '.', -1))) - 2)
  ELSE btrim(split_part(v COLLATE "default", '.', -1)) END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_identity() RETURNS bigint LANGUAGE plpgsql VOLATILE AS $$
BEGIN RETURN lastval();
EXCEPTION WHEN object_not_in_prerequisite_state THEN RETURN NULL;
END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_declared(relation oid, attribute smallint) RETURNS text LANGUAGE sql STABLE AS $$
SELECT coalesce(substring(col_description(relation, attribute) FROM '^tsql:(.*)$'),
  (SELECT CASE
     WHEN t.typname = 'int4' THEN 'int' WHEN t.typname = 'int2' THEN 'smallint' WHEN t.typname = 'int8' THEN 'bigint'
     WHEN t.typname = 'bool' THEN 'bit' WHEN t.typname = 'float8' THEN 'float' WHEN t.typname = 'float4' THEN 'real'
     WHEN t.typname = 'numeric' AND a.atttypmod > 0 THEN 'decimal(' || ((a.atttypmod - 4) >> 16) || ',' || ((a.atttypmod - 4) & 65535) || ')'
     WHEN t.typname = 'numeric' THEN 'float'
     WHEN t.typname IN ('timestamp', 'timestamptz', 'date', 'time') THEN 'datetime'
     WHEN t.typname = 'varchar' AND a.atttypmod > 0 THEN 'varchar(' || (a.atttypmod - 4) || ')'
     WHEN t.typname = 'bpchar' AND a.atttypmod > 0 THEN 'char(' || (a.atttypmod - 4) || ')'
     WHEN t.typname = 'bytea' THEN 'varbinary'
     ELSE 'varchar' END
   FROM pg_catalog.pg_attribute AS a JOIN pg_catalog.pg_type AS t ON t.oid = a.atttypid
   WHERE a.attrelid = relation AND a.attnum = attribute)) $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_type_parts(decl text) RETURNS text[] LANGUAGE sql IMMUTABLE AS $$
SELECT regexp_match(lower(decl), '^([a-z]+)(?:\((\d+|max)(?:,(\d+))?\))?$') $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_type_name(decl text) RETURNS varchar LANGUAGE sql IMMUTABLE AS $$
SELECT (vevuvevod.tsql_type_parts(decl))[1]::varchar $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_type_code(decl text) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
SELECT CASE (vevuvevod.tsql_type_parts(decl))[1]
  WHEN 'image' THEN 34 WHEN 'text' THEN 35 WHEN 'uniqueidentifier' THEN 36 WHEN 'tinyint' THEN 48 WHEN 'smallint' THEN 52
  WHEN 'int' THEN 56 WHEN 'smalldatetime' THEN 58 WHEN 'real' THEN 59 WHEN 'money' THEN 60 WHEN 'datetime' THEN 61
  WHEN 'float' THEN 62 WHEN 'ntext' THEN 99 WHEN 'bit' THEN 104 WHEN 'decimal' THEN 106 WHEN 'numeric' THEN 108
  WHEN 'smallmoney' THEN 122 WHEN 'bigint' THEN 127 WHEN 'varbinary' THEN 165 WHEN 'varchar' THEN 167
  WHEN 'binary' THEN 173 WHEN 'char' THEN 175 WHEN 'nvarchar' THEN 231 WHEN 'nchar' THEN 239 ELSE 0 END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_type_characters(decl text) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
SELECT CASE WHEN (vevuvevod.tsql_type_parts(decl))[1] IN ('char', 'varchar', 'nchar', 'nvarchar')
  THEN CASE WHEN (vevuvevod.tsql_type_parts(decl))[2] IN ('max') OR (vevuvevod.tsql_type_parts(decl))[2] IS NULL THEN -1
            ELSE (vevuvevod.tsql_type_parts(decl))[2]::integer END END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_type_length(decl text) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
SELECT CASE (vevuvevod.tsql_type_parts(decl))[1]
  WHEN 'bit' THEN 1 WHEN 'tinyint' THEN 1 WHEN 'smallint' THEN 2 WHEN 'int' THEN 4 WHEN 'bigint' THEN 8
  WHEN 'smallmoney' THEN 4 WHEN 'money' THEN 8 WHEN 'real' THEN 4 WHEN 'float' THEN 8
  WHEN 'smalldatetime' THEN 4 WHEN 'datetime' THEN 8 WHEN 'uniqueidentifier' THEN 16
  WHEN 'text' THEN 16 WHEN 'ntext' THEN 16 WHEN 'image' THEN 16
  WHEN 'decimal' THEN CASE WHEN coalesce((vevuvevod.tsql_type_parts(decl))[2]::int, 18) <= 9 THEN 5
    WHEN coalesce((vevuvevod.tsql_type_parts(decl))[2]::int, 18) <= 19 THEN 9
    WHEN coalesce((vevuvevod.tsql_type_parts(decl))[2]::int, 18) <= 28 THEN 13 ELSE 17 END
  WHEN 'nchar' THEN coalesce(2 * nullif((vevuvevod.tsql_type_parts(decl))[2], 'max')::int, -1)
  WHEN 'nvarchar' THEN coalesce(2 * nullif((vevuvevod.tsql_type_parts(decl))[2], 'max')::int, -1)
  ELSE coalesce(nullif((vevuvevod.tsql_type_parts(decl))[2], 'max')::int, -1) END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_type_precision(decl text) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
SELECT CASE (vevuvevod.tsql_type_parts(decl))[1] WHEN 'tinyint' THEN 3 WHEN 'smallint' THEN 5 WHEN 'int' THEN 10
  WHEN 'bigint' THEN 19 WHEN 'decimal' THEN coalesce((vevuvevod.tsql_type_parts(decl))[2]::int, 18)
  WHEN 'numeric' THEN coalesce((vevuvevod.tsql_type_parts(decl))[2]::int, 18)
  WHEN 'money' THEN 19 WHEN 'smallmoney' THEN 10 WHEN 'real' THEN 24 WHEN 'float' THEN 53 END $$;
CREATE OR REPLACE FUNCTION vevuvevod.tsql_type_scale(decl text) RETURNS integer LANGUAGE sql IMMUTABLE AS $$
SELECT CASE (vevuvevod.tsql_type_parts(decl))[1] WHEN 'tinyint' THEN 0 WHEN 'smallint' THEN 0 WHEN 'int' THEN 0
  WHEN 'bigint' THEN 0 WHEN 'decimal' THEN coalesce((vevuvevod.tsql_type_parts(decl))[3]::int, 0)
  WHEN 'numeric' THEN coalesce((vevuvevod.tsql_type_parts(decl))[3]::int, 0)
  WHEN 'money' THEN 4 WHEN 'smallmoney' THEN 4 END $$;
