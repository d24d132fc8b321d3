#!/usr/bin/perl
# Writes a MaxMind DB file from a readable JSON description, with Debian's
# libmaxmind-db-writer-perl. Used for test fixtures and benchmark databases,
# so that no binary database ever has to be committed.
#
# Usage: write_mmdb.pl SOURCE.json OUTPUT.mmdb
#
# The source is one JSON object:
#
#   database_type             text, required (the metadata's type)
#   ip_version                4 or 6 (default 6)
#   record_size               24, 28 or 32 (default 28)
#   languages                 list of language codes (default none)
#   description               {"en": "..."} (default: the database type)
#   alias_ipv6_to_ipv4        map ::ffff:0:0/96, 6to4 and Teredo onto the
#                             IPv4 data (default: true for ip_version 6)
#   remove_reserved_networks  drop private and documentation ranges
#                             (default false, so that fixtures may live in
#                             192.0.2.0/24, 2001:db8::/32 and the like)
#   types                     {"key": "type"} or {"key": ["array", "type"]}:
#                             the stored type of every value under that map
#                             key, where guessing from the JSON is not enough
#                             (uint16, uint64, uint128, int32, float, ...)
#   records                   {"name": {...}}: data shared by many networks
#   networks                  list of {"network": "CIDR", "data": {...}} or
#                             {"range": ["first", "last"], "data": {...}},
#                             inserted in order; a later insert overwrites
#                             the part of an earlier one it overlaps. In
#                             place of "data", "record": "name" takes the
#                             data from records.
#
# Keys without a declared type are stored by their JSON value: text as
# utf8_string, true/false as boolean, an object as map, a whole number as
# uint32 (int32 when negative, uint64 when above 32 bits), any other number
# as double, an array as array of its first element's type.
#
# The file is written beside OUTPUT and renamed into place, so an
# interrupted build never leaves half a database behind.

use strict;
use warnings;

use B ();
use File::Basename qw(dirname);
use File::Path qw(make_path);
use JSON::PP ();
use MaxMind::DB::Writer::Tree;

sub Fail { die "write_mmdb: @_\n" }

@ARGV == 2 or Fail("usage: write_mmdb.pl SOURCE.json OUTPUT.mmdb");
my ( $source_path, $output_path ) = @ARGV;

my $source = do {
    open my $in, '<:raw', $source_path or Fail("cannot read $source_path: $!");
    local $/;
    my $text = <$in>;
    my $value = eval { JSON::PP->new->utf8->decode($text) };
    Fail("$source_path: $@") unless defined $value;
    $value;
};
ref $source eq 'HASH' or Fail("$source_path: the top level must be an object");

my %known = map { $_ => 1 } qw(
    database_type ip_version record_size languages description
    alias_ipv6_to_ipv4 remove_reserved_networks types records networks
);
for my $key ( sort keys %{$source} ) {
    Fail("$source_path: unknown key \"$key\"") unless $known{$key};
}

my $database_type = $source->{database_type}
    // Fail("$source_path: database_type is required");
my $ip_version = $source->{ip_version} // 6;
$ip_version == 4 || $ip_version == 6
    or Fail("$source_path: ip_version must be 4 or 6");
my $networks = $source->{networks} // [];
ref $networks eq 'ARRAY' or Fail("$source_path: networks must be a list");
my $types = $source->{types} // {};
ref $types eq 'HASH' or Fail("$source_path: types must be an object");
my $records = $source->{records} // {};
ref $records eq 'HASH' or Fail("$source_path: records must be an object");

sub IsNumber {
    my $flags = B::svref_2object( \$_[0] )->FLAGS;
    return ( $flags & ( B::SVp_IOK | B::SVp_NOK ) ) && !( $flags & B::SVp_POK );
}

sub GuessType {
    my ($value) = @_;
    if ( JSON::PP::is_bool($value) ) { return 'boolean' }
    if ( ref $value eq 'HASH' )      { return 'map' }
    if ( ref $value eq 'ARRAY' ) {
        return [ 'array', @{$value} ? GuessType( $value->[0] ) : 'utf8_string' ];
    }
    if ( !defined $value ) { return undef }
    if ( IsNumber($value) ) {
        my $flags = B::svref_2object( \$value )->FLAGS;
        return 'double' unless $flags & B::SVp_IOK;
        return 'int32' if $value < 0;
        return $value > 0xFFFFFFFF ? 'uint64' : 'uint32';
    }
    return 'utf8_string';
}

my $tree = MaxMind::DB::Writer::Tree->new(
    database_type => $database_type,
    ip_version    => $ip_version,
    record_size   => $source->{record_size} // 28,
    languages     => $source->{languages}   // [],
    description   => $source->{description} // { en => $database_type },
    alias_ipv6_to_ipv4 => ( $source->{alias_ipv6_to_ipv4} // ( $ip_version == 6 ) )
    ? 1
    : 0,
    remove_reserved_networks => $source->{remove_reserved_networks} ? 1 : 0,
    map_key_type_callback => sub {
        my ( $key, $value ) = @_;
        my $type = $types->{$key} // GuessType($value);
        Fail("$source_path: cannot tell the type of \"$key\"; declare it in types")
            unless defined $type;
        return $type;
    },
);

my $index = 0;
for my $network ( @{$networks} ) {
    my $where = "$source_path: networks[$index]";
    ref $network eq 'HASH' or Fail("$where must be an object");
    my $data = $network->{data};
    if ( defined $network->{record} ) {
        $data = $records->{ $network->{record} }
            // Fail("$where: no record named \"$network->{record}\"");
    }
    ref $data eq 'HASH' or Fail("$where: data must be an object");
    if ( defined $network->{network} ) {
        eval { $tree->insert_network( $network->{network}, $data ); 1 }
            or Fail("$where: $@");
    }
    elsif ( ref $network->{range} eq 'ARRAY' && @{ $network->{range} } == 2 ) {
        eval { $tree->insert_range( @{ $network->{range} }, $data ); 1 }
            or Fail("$where: $@");
    }
    else {
        Fail("$where needs \"network\" or a two-element \"range\"");
    }
    ++$index;
}

make_path( dirname($output_path) );
my $temporary = "$output_path.tmp$$";
open my $out, '>:raw', $temporary or Fail("cannot write $temporary: $!");
eval { $tree->write_tree($out); 1 } or do {
    my $error = $@;
    unlink $temporary;
    die $error if $error =~ /^write_mmdb: /;
    Fail("$output_path: $error");
};
close $out or do { unlink $temporary; Fail("cannot write $temporary: $!") };
rename $temporary, $output_path
    or do { unlink $temporary; Fail("cannot rename to $output_path: $!") };
